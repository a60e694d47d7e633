import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: about
        Controls.AboutDialog {
            version: "5.2.1"
            username: "Иванов И. И."
            organization: "ООО «Ромашка»"
            licenseUrl: "https://tarvik.test/license.pdf"
        }
    }
    Component {
        id: proxy
        Controls.ProxySettings { width: 300 }
    }

    TestCase {
        name: "AboutAndProxy"
        when: windowShown

        function named(item, name) {
            if (item.objectName === name)
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = named(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function test_about_shows_version_credentials_and_links() {
            desktopOpens.clear()
            var d = createTemporaryObject(about, root)
            compare(named(d.contentItem, "version").text, "Версия 5.2.1")
            compare(named(d.contentItem, "organization").text, "ООО «Ромашка»")
            verify(!named(d.contentItem, "note").visible)
            verify(!named(d.contentItem, "warning").visible)
            mouseClick(named(d.contentItem, "license"))
            mouseClick(named(d.contentItem, "mail"))
            compare(desktopOpens.urls, ["https://tarvik.test/license.pdf", "mailto:" + d.supportEmail])
            d.credentialsVisible = false
            verify(!named(d.contentItem, "credentials").visible)
            compare(d.minimumWidth, 650)
            var accepted = 0
            d.accepted.connect(function () { ++accepted })
            mouseClick(named(d.contentItem, "okButton"))
            compare(accepted, 1)
        }

        function test_about_note_shows_the_current_year() {
            var d = createTemporaryObject(about, root, { productNote: "© АО «Тарвик», 2010–%1" })
            var note = named(d.contentItem, "note")
            verify(note.visible)
            compare(note.text, "© АО «Тарвик», 2010–" + new Date().getFullYear())
        }

        function test_proxy_validation_data() {
            return [
                { tag: "off with nonsense", use: false, address: "", port: "abc", valid: true },
                { tag: "empty address", use: true, address: "", port: "3128", valid: false, marks: ["address"] },
                { tag: "port 0", use: true, address: "proxy.local", port: "0", valid: false, marks: ["port"] },
                { tag: "port 65536", use: true, address: "proxy.local", port: "65536", valid: false, marks: ["port"] },
                { tag: "port not a number", use: true, address: "proxy.local", port: "http", valid: false, marks: ["port"] },
                { tag: "both wrong", use: true, address: " ", port: "", valid: false, marks: ["address", "port"] },
                { tag: "port 65535", use: true, address: "proxy.local", port: "65535", valid: true },
            ]
        }
        function test_proxy_validation(row) {
            var p = createTemporaryObject(proxy, root, { proxyAddress: row.address, proxyPort: row.port })
            if (row.use)
                mouseClick(named(p, "useProxy"))
            compare(p.useProxy, row.use)
            compare(named(p, "address").enabled, row.use)
            compare(p.validate(), row.valid)
            var marks = row.marks || []
            compare(p.addressBinding.validateIndicatorVisible, marks.indexOf("address") >= 0)
            compare(p.portBinding.validateIndicatorVisible, marks.indexOf("port") >= 0)
        }
    }
}
