import Tarvik.Nuvex.Orvo.Client 1.0 as Client

Client.Main {}
