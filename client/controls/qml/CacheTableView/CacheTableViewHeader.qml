import QtQuick 2.15
import "../TableView" as Base

Base.TableViewHeader {}
