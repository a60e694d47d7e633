// The signed-in user's view of the organisation: identity and rights,
// person groups, persons by group, change requests, account counters,
// reference books and XML schemas; filled after sign-in and kept current
// by the administration screens and by push messages.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import Tarvik.Nuvex.Orvo.Diskkit 1.0
import Tarvik.Nuvex.Orvo.Deskextras 1.0 as Deskextras

QtObject {
    id: cache

    property int alertCertificatePeriod: 0
    property var personGroups: []
    property var groupAdmins
    property var groupObservers
    property var groupInformationSystems
    readonly property var specialGroupIds: _specialGroupIds
    property var persons: ({})
    property var changePersonRequests: []
    property var currentGroup: ({})
    property var currentPerson: ({})
    property var availableRights: ({})
    property var serverRefs: ({})
    property var xmlSchemas: []
    property var groupAccountCounters: ({"users": 0})

    property var _specialGroupIds: []
    // Goes up whenever a user setting of `me` is read from its file or saved:
    // `me.settings` is a plain object, and what is bound to a setting reads
    // it again on this change.
    property int settingsRevision: 0

    signal initialized()

    // The signed-in user: the sign-in code sets id, groupId and role.
    readonly property var me: _makeMe()

    function _makeMe() {
        var roles = Viewkit.Bl.userRoles
        var self = {
            "id": "",
            "groupId": "",
            "role": "",
            "rights": [],
            checkId: function (personId) { return personId == self.id },
            checkRight: function (right) { return Array.isArray(self.rights) && self.rights.indexOf(right) >= 0 },
            hasWorkflowTransferRight: function () { return self.checkRight(Viewkit.Bl.rights.workflowTransfer) },
            hasCertificate: function () { return !!cache.currentPerson && cache.currentPerson.has_certificate === true }
        }
        var flags = {"user": roles.user, "admin": roles.admin, "generalAdmin": roles.generalAdmin,
                     "observer": roles.observer, "operator": roles.operator,
                     "informationSystem": roles.informationSystem}
        Object.keys(flags).forEach(function (flag) {
            Object.defineProperty(self, flag, {get: function () { return self.role === flags[flag] }})
        })
        var settings = {"useMonitoringCounters": false}
        Object.defineProperty(settings, "userDataFilePath", {get: function () {
            // The client's registry; a test may put one of its own on the
            // engine under the same name.
            var registry = typeof Extensions !== "undefined" && Extensions ? Extensions : Deskextras.Extensions
            return registry && registry.userDataFolder ? registry.userDataFolder + "/user_settings.json" : ""
        }})
        // The settings file as an object; a missing or empty file is nothing,
        // and so is one that does not parse: it is logged, and the next save
        // writes a sound file over it.
        settings.loadUserSettingsFromFile = function () {
            var path = settings.userDataFilePath
            if (!path || !Diskkit.exists(path))
                return undefined
            var text = Diskkit.readTextFile(path, "UTF-8")
            if (!text)
                return undefined
            try {
                var parsed = JSON.parse(text)
                if (parsed !== null && typeof parsed === "object" && !Array.isArray(parsed))
                    return parsed
                console.warn("Файл настроек пользователя %1 не содержит объекта".arg(path))
            } catch (e) {
                console.warn("Файл настроек пользователя %1 не разобран: %2".arg(path).arg(e.message))
            }
            return undefined
        }
        settings.loadUserSettings = function (name) {
            var all = settings.loadUserSettingsFromFile()
            var value = all ? all[name] : undefined
            if (value !== undefined) {
                settings[name] = value
                ++cache.settingsRevision
            }
            return value
        }
        settings.saveUserSettings = function (name, data) {
            var all = settings.loadUserSettingsFromFile()
            if (!all)
                all = {}
            all[name] = data
            settings[name] = data
            ++cache.settingsRevision
            return Diskkit.createTextFile(settings.userDataFilePath, "UTF-8", JSON.stringify(all))
        }
        self.settings = settings
        return self
    }

    // Local updates

    function clear() {
        personGroups = []
        changePersonRequests = []
        persons = {}
        xmlSchemas = []
        groupAdmins = undefined
        groupObservers = undefined
        groupInformationSystems = undefined
        _specialGroupIds = []
        currentGroup = {}
        currentPerson = {}
        groupAccountCounters = {"users": 0}
    }

    function _sameId(a, b) {
        return a !== undefined && a !== null && a == b
    }
    function isSpecialGroup(id) {
        return _specialGroupIds.some(function (special) { return _sameId(special, id) })
    }
    function findDataIndex(collection, id, idRole) {
        if (!collection)
            return -1
        for (var i = 0; i < collection.length; ++i)
            if (collection[i][idRole] === id)
                return i
        return -1
    }
    function mergeData(persisted, modified) {
        for (var name in modified)
            if (modified[name])
                persisted[name] = modified[name]
        return persisted
    }

    function updateCollection(collectionName, items, idRole, increaseCounter) {
        var list = cache[collectionName]
        for (var i = 0; i < items.length; ++i) {
            var index = findDataIndex(list, items[i][idRole], idRole)
            if (index >= 0) {
                list[index] = items[i]
            } else {
                list.push(items[i])
                if (typeof increaseCounter === "function")
                    increaseCounter(items[i])
            }
        }
        cache[collectionName] = list
        return items
    }

    function deleteFromCollection(collectionName, itemIds, idRole, decreaseCounter) {
        var list = cache[collectionName]
        var found = []
        for (var i = 0; i < itemIds.length; ++i) {
            var index = findDataIndex(list, itemIds[i], idRole)
            if (index < 0)
                continue
            if (typeof decreaseCounter === "function")
                decreaseCounter(list[index])
            list.splice(index, 1)
            found.push(itemIds[i])
        }
        cache[collectionName] = list
        return found
    }

    function _counter(groupId) {
        var value = groupAccountCounters[groupId]
        return value === undefined ? 0 : value
    }
    function _signalCounters() {
        groupAccountCounters = groupAccountCounters
        groupAccountCountersChanged()
    }
    function changeGroupAccountCounter(personGroupId, increase) {
        var counters = groupAccountCounters
        counters[personGroupId] = _counter(personGroupId) + (increase ? 1 : -1)
        if (!isSpecialGroup(personGroupId))
            counters.users = _counter("users") + (increase ? 1 : -1)
        _signalCounters()
    }
    function _recountUsers() {
        var sum = 0
        for (var i = 0; i < personGroups.length; ++i)
            sum += _counter(personGroups[i].person_group_id)
        groupAccountCounters.users = sum
    }
    function _createRequestsOf(groupId) {
        var count = 0
        for (var i = 0; i < changePersonRequests.length; ++i) {
            var r = changePersonRequests[i]
            if (r.type === Viewkit.Bl.changePersonRequest.types.create && _sameId(r.person_group_id, groupId))
                ++count
        }
        return count
    }
    function recalcGroupAccountCounters(groups) {
        for (var i = 0; i < groups.length; ++i) {
            var g = groups[i]
            groupAccountCounters[g.person_group_id] = (g.persons ? g.persons.length : 0) + _createRequestsOf(g.person_group_id)
        }
        _recountUsers()
        _signalCounters()
    }

    function updatePersonGroups(groups, firstTime) {
        var ordinary = []
        for (var i = 0; i < groups.length; ++i) {
            var g = groups[i]
            if (!Array.isArray(g.persons))
                g.persons = []
            if (g.name === Viewkit.Bl.adminGroupName.dbName)
                groupAdmins = g
            else if (g.name === Viewkit.Bl.observerGroupName.dbName)
                groupObservers = g
            else if (g.name === Viewkit.Bl.isystemGroupName.dbName)
                groupInformationSystems = g
            else
                ordinary.push(g)
            if (firstTime)
                groupAccountCounters[g.person_group_id] = g.persons.length
        }
        var ids = []
        var specials = [groupAdmins, groupInformationSystems, groupObservers]
        for (var s = 0; s < specials.length; ++s)
            if (specials[s])
                ids.push(specials[s].person_group_id)
        _specialGroupIds = ids
        updateCollection("personGroups", ordinary, "person_group_id", function (group) {
            if (firstTime)
                return
            groupAccountCounters[group.person_group_id] = group.persons.length
            if (!isSpecialGroup(group.person_group_id))
                groupAccountCounters.users = _counter("users") + group.persons.length
        })
        if (firstTime)
            _recountUsers()
        _signalCounters()
    }

    function _groupRecord(groupId) {
        return findPersonGroupById(groupId)
    }

    // Takes a person out of a group's map, its list and its counter.
    function _leaveGroup(personId, groupId) {
        var map = persons[groupId]
        if (!map || map[personId] === undefined)
            return false
        delete map[personId]
        var group = _groupRecord(groupId)
        if (group && Array.isArray(group.persons)) {
            var at = group.persons.indexOf(personId)
            if (at < 0)
                at = group.persons.findIndex(function (id) { return _sameId(id, personId) })
            if (at >= 0)
                group.persons.splice(at, 1)
        }
        changeGroupAccountCounter(groupId, false)
        return true
    }

    function updatePersons(list, firstTime) {
        var now = Math.floor(Date.now() / 1000)
        for (var i = 0; i < list.length; ++i) {
            var p = list[i]
            if (_sameId(p.person_id, me.id))
                currentPerson = p
            var groupId = p.person_group_id
            // A person moved to another group leaves the old one first.
            for (var other in persons)
                if (other != groupId && persons[other][p.person_id] !== undefined)
                    _leaveGroup(p.person_id, other)
            if (persons[groupId] === undefined)
                persons[groupId] = {}
            if (!firstTime && persons[groupId][p.person_id] === undefined) {
                var group = _groupRecord(groupId)
                if (group) {
                    if (!group.persons.some(function (id) { return _sameId(id, p.person_id) }))
                        group.persons.push(p.person_id)
                    changeGroupAccountCounter(groupId, true)
                }
            }
            if (p.certificate && alertCertificatePeriod !== 0) {
                var end = Viewkit.Bl.pkNotAfter(p.certificate)
                p.certificate.expired = end < now
                p.certificate.expiring = !p.certificate.expired && end - now < alertCertificatePeriod
            }
            persons[groupId][p.person_id] = p
        }
        persons = persons
    }

    function updateChangePersonRequests(requests) {
        updateCollection("changePersonRequests", requests, "change_person_request_id", function (request) {
            if (request.type === Viewkit.Bl.changePersonRequest.types.create)
                changeGroupAccountCounter(request.person_group_id, true)
        })
        return requests
    }

    function deleteChangePersonRequests(ids) {
        return deleteFromCollection("changePersonRequests", ids, "change_person_request_id", function (request) {
            if (request.type === Viewkit.Bl.changePersonRequest.types.create)
                changeGroupAccountCounter(request.person_group_id, false)
        })
    }

    function deletePersonGroup(group) {
        var id = group.person_group_id
        if (!isSpecialGroup(id))
            groupAccountCounters.users = _counter("users") - _counter(id)
        delete groupAccountCounters[id]
        deleteFromCollection("personGroups", [id], "person_group_id")
        delete persons[id]
        persons = persons
        _signalCounters()
    }

    function deletePersons(list) {
        var deleted = []
        for (var i = 0; i < list.length; ++i)
            if (_leaveGroup(list[i].person_id, list[i].person_group_id))
                deleted.push(list[i].person_id)
        persons = persons
        return deleted
    }

    function recalcExpiringCertCounters() {
        for (var i = 0; i < personGroups.length; ++i) {
            var g = personGroups[i]
            var map = persons[g.person_group_id] || {}
            var expiring = 0
            var expired = 0
            for (var id in map) {
                var c = map[id].certificate
                if (c && c.expiring)
                    ++expiring
                else if (c && c.expired)
                    ++expired
            }
            g.expiring_cert_count = expiring
            g.expired_cert_count = expired
        }
        personGroups = personGroups
    }

    function _firstRemovedIndex() {
        for (var i = 0; i < xmlSchemas.length; ++i)
            if (xmlSchemas[i].removed)
                return i
        return -1
    }
    function updateXmlSchema(xmlSchema, removed) {
        var list = xmlSchemas
        var index = findDataIndex(list, xmlSchema.id, "id")
        if (index >= 0 && !!list[index].removed === !!removed) {
            list[index] = xmlSchema
            list[index].removed = removed
        } else {
            if (index >= 0) {
                list.splice(index, 1)
                xmlSchema.removed = removed
            }
            xmlSchemas = list
            var at = xmlSchema.removed ? list.length : _firstRemovedIndex()
            if (at < 0)
                list.push(xmlSchema)
            else
                list.splice(at, 0, xmlSchema)
        }
        xmlSchemas = list
        return list
    }
    function updateAllowedXmlSchemas(personId, allowed) {
        var person = findPersonById(personId)
        if (!person) {
            console.log("updateAllowedXmlSchemas: Ошибка, не найден пользователь", personId)
            return
        }
        if (!person.xmlSchemas)
            person.xmlSchemas = {}
        person.xmlSchemas.xml_schemas_info = allowed
    }

    // Loads from the server

    // A registry the scene names wins (the tests name their doubles); else
    // the application's own, reached at first use: importing its module
    // here would make the registry's wrappers, which use this cache, depend
    // on themselves while loading.
    property QtObject _registry: null
    function _services() {
        if (typeof Services !== "undefined")
            return Services
        if (_registry === null)
            _registry = Qt.createQmlObject("import QtQml 2.15; import Tarvik.Nuvex.Orvo.Deskflows 1.0 as D; "
                                           + "QtObject { readonly property var services: D.Services }",
                                           cache, "viewkit")
        return _registry ? _registry.services : undefined
    }
    function _fail(onError, error) {
        if (typeof onError === "function")
            onError(error)
    }

    function reloadCurrentPerson(onSuccess, onError) {
        _services().userManagement.whoAmI(function (reply) {
            currentPerson = reply
            me.rights = reply && reply.rights ? reply.rights : []
            if (typeof onSuccess === "function")
                onSuccess(reply)
        }, function (error) { _fail(onError, error) })
    }

    function _typesById(list, idRole) {
        var map = {}
        for (var i = 0; list && i < list.length; ++i)
            map[list[i][idRole]] = list[i].workflow_types
        return map
    }

    function reloadPersonGroups(groupIds, onSuccess, onError, firstTime) {
        var um = _services().userManagement
        um.getPersonGroups(groupIds ? groupIds : [], function (reply) {
            var groups = reply && reply.person_groups ? reply.person_groups : []
            var finish = function (types) {
                for (var i = 0; i < groups.length; ++i) {
                    if (types && types[groups[i].person_group_id] !== undefined)
                        groups[i].schedulable_workflow_types = types[groups[i].person_group_id]
                    if (_sameId(groups[i].person_group_id, me.groupId))
                        currentGroup = groups[i]
                }
                updatePersonGroups(groups, firstTime)
                if (typeof onSuccess === "function")
                    onSuccess(groups)
            }
            if (me.admin || me.observer) {
                um.getGroupSchedulableWorkflowTypes(groups.map(function (g) { return g.person_group_id }), function (r) {
                    finish(_typesById(r ? r.schedulable_workflow_types : [], "person_group_id"))
                }, function (error) { _fail(onError, error) })
            } else {
                finish(undefined)
            }
        }, function (error) { _fail(onError, error) })
    }

    function reloadPersons(personIds, onSuccess, onError, firstTime) {
        var um = _services().userManagement
        um.getPersons(personIds ? personIds : [], function (reply) {
            var list = reply && reply.persons ? reply.persons : []
            var finish = function (types) {
                for (var i = 0; types && i < list.length; ++i)
                    if (types[list[i].person_id] !== undefined)
                        list[i].schedulable_workflow_types = types[list[i].person_id]
                updatePersons(list, firstTime)
                recalcExpiringCertCounters()
                if (typeof onSuccess === "function")
                    onSuccess(list)
            }
            if (me.admin && list.length > 0) {
                um.getSchedulableWorkflowTypes(list.map(function (p) { return p.person_id }), function (r) {
                    var entries = r ? r.schedulable_workflow_types : []
                    finish(entries && entries.length > 0 ? _typesById(entries, "person_id") : undefined)
                }, function (error) { _fail(onError, error) })
            } else {
                finish(undefined)
            }
        }, function (error) { _fail(onError, error) })
    }

    function reloadChangePersonRequests(requestIds, onSuccess, onError) {
        _services().userManagement.getChangePersonRequests(requestIds ? requestIds : [], function (reply) {
            var list = reply && reply.change_person_requests ? reply.change_person_requests : []
            updateChangePersonRequests(list)
            if (typeof onSuccess === "function")
                onSuccess(list)
        }, function (error) { _fail(onError, error) })
    }

    function reloadGroupPersons(personGroupId, onSuccess, onError) {
        reloadPersonGroups([personGroupId], function (groups) {
            var ids = []
            for (var i = 0; i < groups.length; ++i)
                ids = ids.concat(groups[i].persons)
            reloadPersons(ids, function () {
                recalcGroupAccountCounters(groups)
                if (typeof onSuccess === "function")
                    onSuccess()
            }, onError, false)
        }, onError, false)
    }

    function reloadAvailableRights(onSuccess, onError) {
        _services().userManagement.getAvailableRights(function (reply) {
            availableRights = reply
            if (typeof onSuccess === "function")
                onSuccess(reply)
        }, function (error) { _fail(onError, error) })
    }

    function fillFromServer(onSuccess, onError) {
        var finish = function () {
            initialized()
            if (typeof onSuccess === "function")
                onSuccess()
        }
        var loadRequests = function () {
            if (me.operator || me.admin)
                reloadChangePersonRequests([], finish, onError)
            else
                finish()
        }
        var loadGroups = function () {
            reloadPersonGroups([], function (groups) {
                var ids = []
                for (var i = 0; i < groups.length; ++i)
                    ids = ids.concat(groups[i].persons)
                reloadPersons(ids, loadRequests, onError, true)
            }, onError, true)
        }
        reloadCurrentPerson(function () {
            if (me.admin)
                reloadAvailableRights(loadGroups, onError)
            else
                loadGroups()
        }, onError)
    }

    function loadServerRefs(refs, onSuccess, onError) {
        _services().settingsX.getReferenceBooks(refs, function (reply) {
            if (!reply || !reply.refs) {
                console.log("Ошибка получения справочников, причина: неверный ответ на запрос")
                if (typeof onError === "function")
                    onError()
                return
            }
            for (var name in reply.refs)
                serverRefs[name] = reply.refs[name]
            serverRefs = serverRefs
            if (typeof onSuccess === "function")
                onSuccess(reply.refs)
        }, function (error) {
            console.log("Ошибка получения справочников, причина: " + JSON.stringify(error))
            if (typeof onError === "function")
                onError(error)
        })
    }

    function loadServerRefS(ref) {
        var result = _services().settingsX.getReferenceBooksS([ref])
        if (!result || !result.success || !result.response || !result.response.refs
                || result.response.refs[ref] === undefined)
            return undefined
        serverRefs[ref] = result.response.refs[ref]
        serverRefs = serverRefs
        return serverRefs[ref]
    }

    function reloadXmlSchemas(onSuccess, onError) {
        _services().monitX.getXmlSchema(function (reply) {
            var list = reply && reply.xml_schema ? reply.xml_schema : []
            xmlSchemas = list.filter(function (s) { return !s.removed }).concat(list.filter(function (s) { return !!s.removed }))
            if (typeof onSuccess === "function")
                onSuccess(xmlSchemas)
        }, function (error) { _fail(onError, error) })
    }

    function getXmlSchemas(onSuccess, onError, forceUpdate) {
        if (xmlSchemas.length > 0 && !forceUpdate) {
            onSuccess(xmlSchemas)
            return
        }
        reloadXmlSchemas(onSuccess, onError)
    }

    function getPersonAllowedXmlSchemas(personId, onSuccess, onError, forceUpdate) {
        var person = findPersonById(personId)
        if (!person) {
            _fail(onError, "getPersonAllowedXmlSchemas: Ошибка, не найден пользователь " + personId)
            return
        }
        if (person.xmlSchemas && !forceUpdate) {
            onSuccess(person.xmlSchemas)
            return
        }
        _services().monitX.getAvailableXmlSchemas(personId, function (reply) {
            person.xmlSchemas = reply
            onSuccess(reply)
        }, function (error) { _fail(onError, error) })
    }

    function getGroupAllowedWorkflows(personGroupId, onSuccess, onError) {
        var group = findPersonGroupById(personGroupId)
        if (!group) {
            _fail(onError, "getPersonGroupAllowedWorkflows: Ошибка, не найдена группа " + personGroupId)
            return
        }
        _services().userManagement.getGroupAllowedWorkflows(personGroupId, function (reply) {
            group.allowedWorkflows = reply
            onSuccess(reply)
        }, function (error) { _fail(onError, error) })
    }

    function getPersonAllowedWorkflows(personId, onSuccess, onError) {
        var person = findPersonById(personId)
        if (!person) {
            _fail(onError, "getPersonAllowedWorkflows: Ошибка, не найден пользователь " + personId)
            return
        }
        _services().userManagement.getPersonAllowedWorkflows(personId, function (reply) {
            person.allowedWorkflows = reply
            onSuccess(reply)
        }, function (error) { _fail(onError, error) })
    }

    // Queries

    function findPersonGroupById(id) {
        var index = personGroups.findIndex(function (g) { return _sameId(g.person_group_id, id) })
        if (index >= 0)
            return personGroups[index]
        var specials = [groupObservers, groupAdmins, groupInformationSystems]
        for (var i = 0; i < specials.length; ++i)
            if (specials[i] && _sameId(specials[i].person_group_id, id))
                return specials[i]
        return undefined
    }
    function filterGroups(searchText) {
        if (!searchText)
            return personGroups
        var needle = String(searchText).toLowerCase()
        return personGroups.filter(function (g) { return String(g.name).toLowerCase().indexOf(needle) >= 0 })
    }
    function getPersonGroupName(person) {
        var group = person ? findPersonGroupById(person.person_group_id) : undefined
        return group ? group.name : ""
    }
    function _values(map) {
        var list = []
        for (var id in map)
            list.push(map[id])
        return list
    }
    function getPersons(group) {
        var list = []
        if (!group) {
            for (var g in persons)
                list = list.concat(_values(persons[g]))
            return list
        }
        if (group.usersFilter && group.users) {
            for (var o in persons)
                if (!isSpecialGroup(o))
                    list = list.concat(_values(persons[o]))
            return list
        }
        return _values(persons[group.person_group_id] || {})
    }
    function getPersonsById(ids) {
        var list = []
        for (var i = 0; i < ids.length; ++i) {
            var p = findPersonById(ids[i])
            if (p)
                list.push(p)
        }
        return list
    }
    function findPersonById(id, groupId) {
        if (groupId !== undefined && groupId !== null)
            return persons[groupId] ? persons[groupId][id] : undefined
        for (var g in persons)
            if (persons[g][id] !== undefined)
                return persons[g][id]
        return undefined
    }
    function getChangePersonRequests(group) {
        if (group && group.usersFilter && group.users)
            return changePersonRequests
        var id = group ? group.person_group_id : undefined
        return changePersonRequests.filter(function (r) { return _sameId(r.person_group_id, id) })
    }
    function getPersonChangeRequest(person) {
        for (var i = 0; i < changePersonRequests.length; ++i) {
            var r = changePersonRequests[i]
            if (r.change_request && _sameId(r.change_request.person_id, person.person_id))
                return r
        }
        return undefined
    }
    function getGroupOperator(group) {
        if (!group || group.person_group_id === undefined || group.person_group_id === null)
            return undefined
        var list = _values(persons[group.person_group_id] || {})
        for (var i = 0; i < list.length; ++i)
            if (list[i].role === Viewkit.Bl.userRoles.operator)
                return list[i]
        return undefined
    }
    function hasOperator(group) {
        return getGroupOperator(group) !== undefined
    }
}
