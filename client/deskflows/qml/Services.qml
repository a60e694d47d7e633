// The registry of the client's request factories and of one wrapper of each
// service. Where a call goes depends on its wrapper's factory: the local
// one reaches the local core service with the local token, the server one
// the platform with the server token, the address-register one the same
// server without a token.
pragma Singleton
import QtQuick 2.7
import "." as Deskflows

QtObject {
    id: services

    // The local core service's factory; the client sets its address at start.
    readonly property Deskflows.QmlRequestFactory requestFactory: Deskflows.QmlRequestFactory {}
    property bool logEnabled: false

    readonly property Deskflows.BaseQmlService soapgate: Deskflows.BaseQmlService {
        requestFactory: Deskflows.QmlRequestFactory {
            Component.onCompleted: settings.userAgent = "orvo_client"
        }
    }
    readonly property Deskflows.QmlRequestFactory _serverFactory: soapgate.requestFactory

    readonly property Deskflows.AdminService admin: Deskflows.AdminService {
        requestFactory: services.requestFactory
        logEnabled: services.logEnabled
    }
    readonly property Deskflows.AuthService auth: Deskflows.AuthService {
        requestFactory: services.requestFactory
        onSoapgateTokenChanged: services._serverFactory.token.reset(auth.serverToken)
    }
    readonly property QtObject clientCrypto: ClientCryptoService { requestFactory: services.requestFactory }
    readonly property Deskflows.CryptoService crypto: Deskflows.CryptoService { requestFactory: services._serverFactory }
    readonly property Deskflows.DataService data: Deskflows.DataService { requestFactory: services._serverFactory }
    readonly property Deskflows.EventService event: Deskflows.EventService { requestFactory: services.requestFactory }
    readonly property Deskflows.MonitService monit: Deskflows.MonitService { requestFactory: services.requestFactory }
    readonly property Deskflows.DirectMonitService monitX: Deskflows.DirectMonitService { requestFactory: services._serverFactory }
    readonly property Deskflows.SettingsService settings: Deskflows.SettingsService { requestFactory: services.requestFactory }
    readonly property Deskflows.SettingsServiceX settingsX: Deskflows.SettingsServiceX { requestFactory: services._serverFactory }
    readonly property Deskflows.SignService sign: Deskflows.SignService { requestFactory: services.requestFactory }
    readonly property Deskflows.WorkflowService workflow: Deskflows.WorkflowService { requestFactory: services.requestFactory }
    readonly property Deskflows.WorkflowX workflowX: Deskflows.WorkflowX { requestFactory: services._serverFactory }
    readonly property Deskflows.JournalService journal: Deskflows.JournalService { requestFactory: services.requestFactory }
    readonly property Deskflows.XsdDownloadService xsdDownload: Deskflows.XsdDownloadService { requestFactory: services.requestFactory }
    readonly property Deskflows.TaskService task: Deskflows.TaskService { requestFactory: services._serverFactory }
    readonly property Deskflows.FiasService fias: Deskflows.FiasService {
        logEnabled: true
        requestFactory: Deskflows.QmlRequestFactory {
            id: fiasFactory
            Component.onCompleted: settings.userAgent = "orvo_client"
            errorLogger: function (request) {
                fiasFactory.defaultErrorLogger(request, qsTr("Ошибка при обращении к сервису ФИАС:\n"))
            }
        }
    }
    readonly property Deskflows.DirectFileService fileServer: Deskflows.DirectFileService { requestFactory: services._serverFactory }
    readonly property Deskflows.PushService push: Deskflows.PushService { serverRequestFactory: services._serverFactory }
    readonly property Deskflows.UserManagement userManagement: Deskflows.UserManagement {
        requestFactory: services._serverFactory
        logEnabled: services.logEnabled
    }
    readonly property Deskflows.StatisticsService statistics: Deskflows.StatisticsService { requestFactory: services._serverFactory }
}
