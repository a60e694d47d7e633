import QtQuick 2.15

Item {
    function getHtml(data) {
        return "<p>из формы: " + data.value + "</p>"
    }
}
