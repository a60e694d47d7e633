// The client's update flow: the planned-update notice, the certified-version
// check, the data-folder update through rsync patches, and the restart that
// swaps the downloaded folders in.
import QtQuick 2.15
import QtQuick.Dialogs 1.3 as Dialogs
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Toolbelt 1.0 as Toolbelt
import Tarvik.Nuvex.Orvo.Update 1.0 as Update

QtObject {
    id: updater

    property bool enabled: true
    property bool dontCheckReleases: false
    property bool dontCheckExtensions: false
    property bool dontCheckUpdateTime: false
    property var rootWindow: null
    property string dirUpdaterDataFolder: ""
    property string fullVersion: ""
    property Update.Version currentVersion: Update.Version {}
    property Update.Version lastVersion: Update.Version {}
    property int errorCount: 0
    property bool firstStart: true
    property var onFirstStartSuccess: quit
    property var onFirstStartHasUpdate: quit
    property var showBusyScreen
    property var hideBusyScreen
    property var translator
    property bool needShowBusyScreen: true
    property string serverUrl: ""
    property string installerFileName: ""
    // A patch is code the client runs: it comes over https, or over http
    // from this machine, unless the application's "allowUnverifiedUpdate"
    // setting says otherwise.
    property bool allowUnverifiedUpdate: false
    // The service registry: one the scene names, else the application's
    // own, reached when the updater is made (the registry's wrappers import
    // the controls this module uses, so a static import of its module would
    // make them depend on themselves while loading).
    property var services: typeof Services !== "undefined" ? Services : null
    Component.onCompleted: {
        if (services !== null)
            return
        var holder = Qt.createQmlObject("import QtQml 2.15; import Tarvik.Nuvex.Orvo.Deskflows 1.0 as D; "
                                        + "QtObject { readonly property var services: D.Services }",
                                        updater, "update")
        services = holder ? holder.services : null
    }
    readonly property bool _linux: Qt.platform.os === "linux"
    // The dialog opened last, for whoever drives the flow (tests among them).
    property var _lastDialog: null

    property Toolbelt.LockFile lockFile: Toolbelt.LockFile {
        lockFilePath: updater.dirUpdaterDataFolder + "/orvo_update.lock"
    }

    property Update.DirUpdater dirUpdater: Update.DirUpdater {
        baseDirectory: updater.dirUpdaterDataFolder
        dataDirectory: ["extensions", "workflows_config"]
        compress: false
        ignoreExtensions: ["qmlc", "txt"]
    }

    property Timer certificatedUpdatesCheker: Timer {
        interval: 3600000
        repeat: true
        onTriggered: {
            updater.needShowBusyScreen = false
            updater.checkCertificatedUpdate()
        }
    }

    property Component updateInfoDialog: Component {
        Controls.MessageDialog {
            objectName: "updateInfoDialog"
            title: qsTr("Загружено обновление")
            text: qsTr("Получено обновление. Перезапустите программу.")
            standardButtons: Dialogs.StandardButton.Ok
            icon: Dialogs.StandardIcon.Information
            visible: true
            onAccepted: {
                visible = false
                updater._restart()
            }
            onRejected: {
                visible = false
                updater._leave()
            }
        }
    }

    property Component updateErrorDialog: Component {
        Controls.MessageDialog {
            title: qsTr("Внимание!")
            standardButtons: Dialogs.StandardButton.Ok
            icon: Dialogs.StandardIcon.Warning
            destroyOnClose: true
            visible: true
            onAccepted: updater.quit()
            onRejected: updater.quit()
        }
    }

    property Component dialog: Component {
        Controls.MessageDialog {}
    }

    property Component clientUpdateLink: Component {
        RowLayout {
            readonly property string link: updater.serverUrl + "/orvo/get/" + updater.installerFileName
            spacing: 15
            Layout.leftMargin: 20
            Layout.alignment: Qt.AlignTop | Qt.AlignHCenter
            visible: !updater._linux

            Controls.LinkButton {
                id: downloadLink
                objectName: "downloadLink"
                text: qsTr("Скачать обновление")
                url: parent.link
                Controls.ToolTip {
                    visible: downloadLink.hovered
                    text: downloadLink.url
                }
            }
            Controls.LinkButton {
                objectName: "copyLink"
                text: qsTr("Скопировать ссылку")
                onClicked: Clipboard.text = parent.link
            }
        }
    }

    function _show(text) {
        if (typeof showBusyScreen === "function")
            showBusyScreen(text)
    }

    function _hide() {
        if (typeof hideBusyScreen === "function")
            hideBusyScreen()
    }

    function _open(component, parent, properties) {
        _lastDialog = component.createObject(parent, properties || {})
        return _lastDialog
    }

    function _errorDialog(text) {
        return _open(updateErrorDialog, rootWindow, {"text": text})
    }

    function _leave() {
        if (firstStart)
            onFirstStartHasUpdate()
        else if (rootWindow)
            rootWindow.close()
    }

    function start(done, onHasUpdate) {
        if (typeof done === "function")
            onFirstStartSuccess = done
        if (typeof onHasUpdate === "function")
            onFirstStartHasUpdate = onHasUpdate
        if (!enabled) {
            continueWork()
            return
        }
        if (!dontCheckUpdateTime)
            checkUpdateTime(checkCertificatedUpdate)
        else
            checkCertificatedUpdate()
        certificatedUpdatesCheker.start()
    }

    function checkUpdateTime(done) {
        services.monitX.getUpdateTime(function (reply) {
            var seconds = reply && reply.update_time ? Number(reply.update_time) : 0
            if (seconds > 0) {
                var moment = new Date(seconds * 1000)
                if (moment.getTime() > Date.now()) {
                    var locale = Qt.locale("ru_RU")
                    var notice = _open(dialog, updater, {
                        "title": qsTr("Внимание!"),
                        "icon": Dialogs.StandardIcon.Information,
                        "modality": Qt.ApplicationModal,
                        "text": qsTr("%1 в %2 будет происходить установка обновления. Пожалуйста, сохраните результаты своей работы до начала обновления.")
                                .arg(moment.toLocaleString(locale, "dd.MM.yyyy"))
                                .arg(moment.toLocaleString(locale, "hh:mm")),
                        "visible": true
                    })
                    if (typeof done === "function")
                        notice.rejected.connect(done)
                    return
                }
            }
            if (typeof done === "function")
                done()
        }, function (error) {
            console.error(JSON.stringify(error))
            if (typeof done === "function")
                done()
        })
    }

    function checkCertificatedUpdate() {
        if (!enabled) {
            continueWork()
            return
        }
        if (serverUrl.indexOf("http://") !== 0 && serverUrl.indexOf("https://") !== 0)
            serverUrl = "http://" + serverUrl
        if (dontCheckReleases) {
            updateExtensions()
            return
        }
        if (needShowBusyScreen)
            _show(qsTr("Проверка наличия обновлений. Пожалуйста, подождите."))
        services.monitX.getServerInfo(function (reply) {
            var certified = reply ? reply.client_version : undefined
            if (certified === undefined || certified === null || certified === fullVersion) {
                updateExtensions()
                return
            }
            currentVersion.fillFromString(fullVersion.trim())
            lastVersion.fillFromString(String(certified).trim())
            if (currentVersion.lessThan(lastVersion))
                _showMandatoryUpdate()
            else
                updateExtensions()
        }, function (error) {
            console.error(JSON.stringify(error))
            _hide()
            var failure = _open(dialog, updater, {
                "title": qsTr("Ошибка при проверке доступных обновлений."),
                "text": qsTr("Ошибка при проверке актуальности текущей версии программы.<br/>Обратитесь к системному администратору.<br/>Дальнейшее выполнение программы невозможно."),
                "icon": Dialogs.StandardIcon.Critical,
                "modality": Qt.ApplicationModal,
                "width": 400,
                "visible": true
            })
        })
    }

    function _showMandatoryUpdate() {
        var notice = _open(dialog, rootWindow, {
            "title": qsTr("Обязательное обновление"),
            "icon": Dialogs.StandardIcon.Warning,
            "modality": Qt.ApplicationModal,
            "text": _linux ? qsTr("<b>Доступна новая версия ПО</b><br>Для обновления обратитесь к Администратору.")
                           : qsTr("<b>Предупреждение</b><br><br>Внимание! Необходимо установить последнюю версию обновления.")
        })
        notice.addCustomComponent(clientUpdateLink)
        notice.rejected.connect(function () {
            if (firstStart) {
                onFirstStartHasUpdate()
            } else {
                _show(qsTr("Остановка приложения"))
                if (rootWindow)
                    rootWindow.close()
            }
        })
        notice.visible = true
        if (needShowBusyScreen)
            _hide()
    }

    function updateExtensions() {
        if (dontCheckExtensions) {
            continueWork()
            return
        }
        if (_skippedHere("updateExtensions")) {
            _hide()
            continueWork()
            return
        }
        // The repair renames and removes folders: never beside another
        // instance that patches or swaps them.
        lockFile.staleLockTime = 0
        lockFile.tryLock(2000, function (locked) {
            _logLock("updateExtensions", locked)
            if (!locked) {
                console.warn("Процесс обновления заблокирован другим процессом, код ошибки:", lockFile.error)
                _hide()
                continueWork()
                return
            }
            dirUpdater.checkUnsuccessUpdate(function () {
                lockFile.unlock()
                if (needShowBusyScreen)
                    _show(qsTr("Проверка наличия обновлений. Пожалуйста, подождите."))
                dirUpdater.getRsyncSignature(function (signature) {
                    getUpdateFile(signature)
                })
            })
        })
    }

    function _patchSourceAllowed() {
        if (serverUrl.indexOf("https://") === 0)
            return true
        var host = serverUrl.replace(/^http:\/\//, "").replace(/[\/?#].*$/, "")
        if (/^(localhost|127(\.\d+){3}|\[::1\])(:\d+)?$/.test(host))
            return true
        if (allowUnverifiedUpdate) {
            console.warn("Updater: the update is fetched over plain http from", serverUrl,
                         "as allowUnverifiedUpdate permits")
            return true
        }
        console.warn("Updater: no update is fetched over plain http from", serverUrl,
                     "(allowUnverifiedUpdate is not set)")
        return false
    }

    function getUpdateFile(signature) {
        if (!_patchSourceAllowed()) {
            _hide()
            continueWork()
            return
        }
        services.monitX.getUpdateFileFromClient(signature, function (reply) {
            var patch = reply ? reply.patch : undefined
            if (patch) {
                _show(qsTr("Происходит загрузка обновления. Пожалуйста, подождите."))
                applyPatch(patch)
            } else {
                _hide()
                continueWork()
            }
        }, function (error) {
            console.error(JSON.stringify(error, null, 4))
            errorCount += 1
            if (errorCount < 3) {
                getUpdateFile(signature)
                return
            }
            _hide()
            _errorDialog(qsTr("Ошибка обновления. Пожалуйста, обратитесь к администратору.\n")
                         + (translator ? translator.translate(error) : ""))
            continueWork()
        })
    }

    function applyPatch(patch) {
        lockFile.staleLockTime = 0
        lockFile.tryLock(10000, function (locked) {
            _logLock("applyPatch", locked)
            if (!locked) {
                console.warn("Процесс обновления заблокирован другим процессом, код ошибки:", lockFile.error)
                _hide()
                _errorDialog(qsTr("Ошибка обновления. Пожалуйста, обратитесь к администратору."))
                return
            }
            dirUpdater.applyPatch(patch, function (result) {
                lockFile.unlock()
                console.info("Updater: applyPatch: файл", lockFile.lockFilePath, "разблокирован")
                _hide()
                if (result === true) {
                    _open(updateInfoDialog, rootWindow)
                } else {
                    if (result && result.error)
                        console.error(JSON.stringify(result.error))
                    _errorDialog(qsTr("Ошибка обновления. Пожалуйста, обратитесь к администратору."))
                }
            })
        })
    }

    function _restart() {
        lockFile.staleLockTime = 3000
        lockFile.tryLock(500, function (locked) {
            _logLock("updateInfoDialog", locked)
            // Only the file this program was started from, and only while
            // it still is the running program.
            if (dirUpdater.restartProgram()) {
                _leave()
                return
            }
            var notice = _open(dialog, rootWindow, {
                "title": qsTr("Загружено обновление"),
                "icon": Dialogs.StandardIcon.Information,
                "standardButtons": Dialogs.StandardButton.Ok,
                "text": qsTr("Не удалось перезапустить программу. Запустите её снова."),
                "visible": true
            })
            notice.accepted.connect(_leave)
            notice.rejected.connect(_leave)
        })
    }

    // The outcome of taking the lock: its error code only when the lock was
    // not taken, as a code on a taken lock (0) reads as a failure.
    function _logLock(step, locked) {
        if (locked)
            console.info("Updater: " + step + ": блокировка файла", lockFile.lockFilePath)
        else
            console.info("Updater: " + step + ": блокировка файла", lockFile.lockFilePath, ", код ошибки",
                         lockFile.error)
    }

    // The data folders are the administrators': a client that may not
    // write them leaves them as they are and works with what they hold.
    function _skippedHere(step) {
        var folder = dirUpdater.notWritable()
        if (!folder)
            return false
        console.info("Updater: " + step + ": skipped, this user may not write " + folder)
        return true
    }

    function checkUpdate(done, onError) {
        console.info("Updater: checkUpdate")
        if (_skippedHere("checkUpdate")) {
            if (typeof done === "function")
                done()
            return
        }
        lockFile.tryLock(2000, function (locked) {
            _logLock("checkUpdate", locked)
            if (locked) {
                dirUpdater.checkUpdate(function (result) {
                    lockFile.unlock()
                    console.info("Updater: checkUpdate: файл", lockFile.lockFilePath, "разблокирован")
                    if (result === true) {
                        if (typeof done === "function")
                            done()
                    } else if (typeof onError === "function") {
                        onError()
                    }
                })
                return
            }
            console.warn("Процесс обновления заблокирован другим процессом", lockFile.error)
            if (lockFile.error === Toolbelt.LockFile.LockFailedError) {
                var question = _open(dialog, updater, {
                    "title": qsTr("Обновление."),
                    "text": qsTr("Возможно обновление уже производится другой копией программы. Продолжить"),
                    "icon": Dialogs.StandardIcon.Question,
                    "modality": Qt.ApplicationModal,
                    "standardButtons": Dialogs.StandardButton.Yes | Dialogs.StandardButton.No,
                    // Return leaves another copy's lock alone.
                    "accentButton": Dialogs.StandardButton.No,
                    "width": 400,
                    "visible": true
                })
                question.yes.connect(function () {
                    lockFile.removeStaleLockFile()
                    Controls.Utils.delayCall(100, function () {
                        checkUpdate(done, onError)
                    })
                })
                question.no.connect(quit)
            } else {
                _errorDialog(qsTr("Ошибка обновления. Пожалуйста, обратитесь к администратору."))
            }
        })
    }

    function quit() {
        if (rootWindow) {
            rootWindow.close()
            return
        }
        var finish = function () {
            Qt.quit()
        }
        if (!services || !services.auth) {
            finish()
            return
        }
        services.auth.logout(finish, function (error) {
            console.warn(error ? error.message : "")
            finish()
        })
    }

    function continueWork() {
        if (firstStart) {
            firstStart = false
            onFirstStartSuccess()
        }
    }
}
