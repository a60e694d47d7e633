// A parameter form built at run time from a scheme: captions, controls,
// validators and converters of each parameter, in a two-column grid or in
// the layout the scheme gives.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import Tarvik.Nuvex.Orvo.Diskkit 1.0

BaseWidget {
    id: widget

    property var scheme
    property url schemeUrl

    signal initialized()

    readonly property alias converter: converterObject
    readonly property alias dataValidator: validatorObject

    property var _built: []
    property bool _completed: false

    Viewkit.JsonWidgetDataConverter { id: converterObject }
    Viewkit.JsonWidgetDataValidator { id: validatorObject; widget: widget }

    readonly property var _components: ({
        "wordWrapLabel": wordWrapLabelComponent, "gridLabel": gridLabelComponent, "dateField": dateFieldComponent,
        "textField": textFieldComponent, "gridTextField": gridTextFieldComponent, "textArea": textAreaComponent,
        "limitedTextArea": limitedTextAreaComponent, "comboBox": comboBoxComponent,
        "searchableComboBox": searchableComboBoxComponent,
        "editableComboBox": editableComboBoxComponent, "textWithControl": textWithControlComponent,
        "rowLayout": rowLayoutComponent, "columnLayout": columnLayoutComponent, "gridLayout": gridLayoutComponent,
        "horizontalSpacer": horizontalSpacerComponent, "hoursMinutesField": hoursMinutesFieldComponent
    })

    Component { id: wordWrapLabelComponent; WordWrapLabel {} }
    Component { id: gridLabelComponent; GridLabel {} }
    Component { id: dateFieldComponent; Controls.DateField {} }
    Component { id: textFieldComponent; Controls.TextField {} }
    Component { id: gridTextFieldComponent; GridTextField {} }
    Component { id: textAreaComponent; Controls.TextArea {} }
    Component { id: limitedTextAreaComponent; Controls.LimitedTextArea {} }
    Component { id: comboBoxComponent; GridComboBox {} }
    Component { id: searchableComboBoxComponent; GridSearchableComboBox {} }
    Component { id: editableComboBoxComponent; Controls.EditableComboBox {} }
    Component { id: textWithControlComponent; TextWithControl {} }
    Component { id: rowLayoutComponent; RowLayout {} }
    Component { id: columnLayoutComponent; ColumnLayout {} }
    Component { id: gridLayoutComponent; GridLayout {} }
    Component { id: horizontalSpacerComponent; HorizontalSpacer {} }
    Component { id: hoursMinutesFieldComponent; HoursMinutesField {} }
    Component { id: leafComponent; Viewkit.JsonValue {} }
    Component {
        id: captionBoxComponent
        ColumnLayout {
            spacing: 5
            property alias text: caption.text
            WordWrapLabel { id: caption; Layout.fillWidth: true }
        }
    }

    // A bare widget: the members every widget has, which the scheme's
    // validator names never reach (only functions a form adds do).
    property var _probe: null
    function _baseNames() {
        if (_probe === null)
            _probe = Qt.createComponent(Qt.resolvedUrl("JsonWidget.qml")).createObject(null)
        return _probe
    }
    Component.onDestruction: if (_probe !== null) _probe.destroy()

    function getConvertedData(role) {
        return converterObject.getData(getData(), role)
    }
    function setConvertedData(data, role) {
        converterObject.setData(data, role)
        setData(data)
    }

    function _clear() {
        var leaves = []
        for (var i = 0; i < rawJsonObject.children.length; ++i)
            leaves.push(rawJsonObject.children[i])
        for (var j = 0; j < leaves.length; ++j) {
            leaves[j].parent = null
            leaves[j].destroy()
        }
        for (var k = 0; k < _built.length; ++k) {
            _built[k].visible = false
            _built[k].destroy()
        }
        _built = []
        converterObject.clear()
        visible = false
    }

    function _isDate(param) {
        return param.type === "date"
    }
    function _caption(param) {
        return param.caption + ":" + (param.optional ? "" : "*")
    }

    function _leaf(param, control) {
        var leaf = leafComponent.createObject(rawJsonObject, {
            "name": param.name, "bindControl": control, "bindProperty": _isDate(param) ? "isoDate" : "text",
            "validator": validatorObject.load(param.validators)
        })
        leaf.valueChanged.connect(rawJsonObject.valueChanged)
        if (param.optional)
            leaf.enabled = Qt.binding(function () { return leaf.notEmpty })
        param.control = control
        param.jsonValue = leaf
        return leaf
    }

    function _create(name, parentItem, properties) {
        var component = _components[name]
        if (!component) {
            console.warn("Не найден компонет", name)
            return null
        }
        return component.createObject(parentItem, properties || {})
    }

    function _setLayoutProperties(item, values) {
        for (var key in values)
            item.Layout[key] = values[key]
    }
    function _setProperties(item, values) {
        for (var key in values) {
            if (key.indexOf("Layout.") === 0)
                item.Layout[key.substring(7)] = values[key]
            else
                item[key] = values[key]
        }
    }

    function _buildForm(params) {
        var guiParams = scheme.guiScheme && scheme.guiScheme.params ? scheme.guiScheme.params : {}
        var grid = gridLayoutComponent.createObject(widget, {"columns": 2, "columnSpacing": 10})
        grid.Layout.fillWidth = true
        _built.push(grid)
        for (var i = 0; i < params.length; ++i) {
            var param = params[i]
            if (param.visible === false)
                continue
            var label = wordWrapLabelComponent.createObject(grid, {"text": _caption(param)})
            if (guiParams.captionPrefferedWidth !== undefined)
                label.Layout.preferredWidth = guiParams.captionPrefferedWidth
            var control = _create(_isDate(param) ? "dateField" : "gridTextField", grid)
            if (control)
                control.Layout.fillWidth = true
            _leaf(param, control)
        }
    }

    function _findParam(params, name) {
        for (var i = 0; i < params.length; ++i)
            if (params[i].name === name)
                return params[i]
        return undefined
    }

    function _buildItems(items, parentItem, params) {
        for (var i = 0; i < items.length; ++i) {
            var item = items[i]
            var path = typeof item === "string" ? item : item.path
            if (path !== undefined) {
                var param = _findParam(params, path)
                if (!param) {
                    console.warn("Не найден параметр", path)
                    continue
                }
                var controlDesc = typeof item === "object" && item.control ? item.control : {}
                var stretch = typeof item === "string" ? true : !!item.stretch
                var box = captionBoxComponent.createObject(parentItem, {"text": _caption(param)})
                box.Layout.fillWidth = stretch
                var type = controlDesc.type || (_isDate(param) ? "dateField" : "textField")
                var control = _components[type] ? _create(type, box) : null
                if (!control) {
                    console.warn("Не найден компонет для создания параметра", param.name || param.caption, type)
                    continue
                }
                control.Layout.fillWidth = typeof item === "object" && item.controlFillWidth !== undefined
                        ? item.controlFillWidth : true
                _setProperties(control, controlDesc.properties || {})
                _setLayoutProperties(control, controlDesc.layoutProperties || {})
                _leaf(param, control)
            } else if (item.type === "rowLayout" || item.type === "gridLayout" || item.type === "columnLayout") {
                var layout = _create(item.type, parentItem)
                _setProperties(layout, item.properties || {})
                _buildItems(item.items || [], layout, params)
            } else {
                var free = _create(item.type, parentItem)
                if (free)
                    _setProperties(free, item.properties || {})
            }
        }
    }

    function build() {
        _clear()
        if (!scheme)
            return
        var params = Array.isArray(scheme.params) ? scheme.params : []
        validatorObject.widgetBaseNames = _baseNames()
        converterObject.load(params)
        var gui = scheme.guiScheme
        var type = gui && gui.type !== undefined ? gui.type : "form"
        if (type === "form") {
            _buildForm(params)
        } else if (type === "layout") {
            var column = columnLayoutComponent.createObject(widget)
            column.Layout.fillWidth = true
            _built.push(column)
            _buildItems(gui.items || [], column, params)
        }
        initialized()
        visible = true
    }

    function _loadSchemeUrl() {
        var path = Diskkit.getPathByUrl(schemeUrl)
        scheme = JSON.parse(Diskkit.readTextFile(path, "UTF-8"))
    }

    onSchemeChanged: if (_completed) build()
    onSchemeUrlChanged: if (_completed && schemeUrl.toString() !== "") _loadSchemeUrl()
    Component.onCompleted: {
        _completed = true
        if (scheme)
            build()
        else if (schemeUrl.toString() !== "")
            _loadSchemeUrl()
        else
            visible = false
    }
}
