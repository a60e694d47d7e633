// Qt's WebSocket with its status changes as signals.
import QtQuick 2.7
import QtWebSockets 1.0 as QtWs

QtWs.WebSocket {
    id: socket

    signal connecting()
    signal open()
    signal closing()
    signal closed()
    signal error(string error)

    function isOpen() {
        return active && status === QtWs.WebSocket.Open
    }

    onStatusChanged: {
        switch (status) {
        case QtWs.WebSocket.Connecting: connecting(); break
        case QtWs.WebSocket.Open: open(); break
        case QtWs.WebSocket.Closing: closing(); break
        case QtWs.WebSocket.Closed: closed(); break
        case QtWs.WebSocket.Error: error(errorString); break
        }
    }
}
