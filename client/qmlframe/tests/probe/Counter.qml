pragma Singleton
import QtQuick 2.7

QtObject {
    property int count: 41
    function next() { return ++count }
}
