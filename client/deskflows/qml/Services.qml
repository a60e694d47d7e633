// The registry of the client's request factories and of one wrapper of each
// service. Where a call goes depends on its wrapper's factory: the local
// one reaches the local core service with the local token, the server one
// the platform with the server token, the address-register one the same
// server without a token. The administration, journal, sign and XML-schema
// wrappers name the platform's own paths, which the local core service does
// not serve: they go to the platform with the server token.
pragma Singleton
import QtQuick 2.7

QtObject {
    id: services

    // The local core service's factory; the client sets its address at start.
    readonly property QmlRequestFactory requestFactory: QmlRequestFactory {}
    property bool logEnabled: false

    readonly property BaseQmlService soapgate: BaseQmlService {
        requestFactory: QmlRequestFactory {
            Component.onCompleted: settings.userAgent = "orvo_client"
        }
    }
    readonly property QmlRequestFactory _serverFactory: soapgate.requestFactory

    readonly property AdminService admin: AdminService {
        requestFactory: services._serverFactory
        logEnabled: services.logEnabled
    }
    readonly property AuthService auth: AuthService {
        requestFactory: services.requestFactory
        onSoapgateTokenChanged: services._serverFactory.token.reset(auth.serverToken)
    }
    readonly property QtObject clientCrypto: ClientCryptoService { requestFactory: services.requestFactory }
    readonly property CryptoService crypto: CryptoService { requestFactory: services._serverFactory }
    readonly property DataService data: DataService { requestFactory: services._serverFactory }
    readonly property EventService event: EventService { requestFactory: services.requestFactory }
    readonly property MonitService monit: MonitService { requestFactory: services.requestFactory }
    readonly property DirectMonitService monitX: DirectMonitService { requestFactory: services._serverFactory }
    readonly property SettingsService settings: SettingsService { requestFactory: services.requestFactory }
    readonly property SettingsServiceX settingsX: SettingsServiceX { requestFactory: services._serverFactory }
    readonly property SignService sign: SignService { requestFactory: services._serverFactory }
    readonly property WorkflowService workflow: WorkflowService { requestFactory: services.requestFactory }
    readonly property WorkflowX workflowX: WorkflowX { requestFactory: services._serverFactory }
    readonly property JournalService journal: JournalService { requestFactory: services._serverFactory }
    readonly property XsdDownloadService xsdDownload: XsdDownloadService { requestFactory: services._serverFactory }
    readonly property TaskService task: TaskService { requestFactory: services._serverFactory }
    readonly property FiasService fias: FiasService {
        logEnabled: true
        requestFactory: QmlRequestFactory {
            id: fiasFactory
            Component.onCompleted: settings.userAgent = "orvo_client"
            errorLogger: function (request) {
                fiasFactory.defaultErrorLogger(request, qsTr("Ошибка при обращении к сервису ФИАС:\n"))
            }
        }
    }
    readonly property DirectFileService fileServer: DirectFileService { requestFactory: services._serverFactory }
    readonly property PushService push: PushService { serverRequestFactory: services._serverFactory }
    readonly property UserManagement userManagement: UserManagement {
        requestFactory: services._serverFactory
        logEnabled: services.logEnabled
    }
    readonly property StatisticsService statistics: StatisticsService { requestFactory: services._serverFactory }
}
