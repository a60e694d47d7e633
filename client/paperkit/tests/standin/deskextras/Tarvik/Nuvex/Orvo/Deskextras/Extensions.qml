// Test stand-in: the extension registry's workflow descriptions and helper
// objects, filled by each test.
pragma Singleton
import QtQuick 2.15

QtObject {
    property var descriptions: ({})
    property var helpers: ({})

    function getWorkflowDescription(type) {
        return descriptions[type]
    }
    function getHelper(type) {
        if (!(type in helpers))
            throw new Error("no helper for " + type)
        return helpers[type]
    }
}
