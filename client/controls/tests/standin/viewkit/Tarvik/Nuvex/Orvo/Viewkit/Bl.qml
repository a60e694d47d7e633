// Test stand-in: the business constants the controls read.
pragma Singleton
import QtQuick 2.15

QtObject {
    readonly property string informSystem: "Информационная система"
    readonly property string downloadFileMsg: "Подождите, выполняется сохранение файлов"
}
