import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows

// The wrappers that the client's start calls, against the platform's
// stand-in: what they send is what it answers, in the shape they read.
TestCase {
    id: testCase
    name: "StandinServices"

    Deskflows.QmlRequestFactory { id: server; baseUrl: standinUrl }
    Deskflows.QmlRequestFactory { id: fiasFactory; baseUrl: standinUrl }
    Deskflows.UserManagement { id: users; requestFactory: server }
    Deskflows.FiasService { id: fias; requestFactory: fiasFactory; logEnabled: true }

    function awaitCall(call) {
        var outcome = { done: false }
        call(function (response) { outcome.done = true; outcome.response = response },
             // The error object goes with its request: keep what is read.
             function (error) { outcome.done = true; outcome.error = { code: error.code, category: error.category } })
        tryVerify(function () { return outcome.done }, 10000)
        return outcome
    }

    function init() {
        server.token.resetByCopy(standinToken)
    }

    function test_the_signed_in_person_and_the_organisation() {
        var me = awaitCall(function (o, e) { users.whoAmI(o, e) })
        compare(me.error, undefined)
        compare(me.response.login, "push-person")
        compare(me.response.role, "USER")
        compare(me.response.rights, [])
        var groups = awaitCall(function (o, e) { users.getPersonGroups([], o, e) })
        compare(groups.response.person_groups.length, 1)
        compare(groups.response.person_groups[0].person_group_id, me.response.person_group_id)
        compare(groups.response.person_groups[0].persons, [me.response.person_id])
        var persons = awaitCall(function (o, e) { users.getPersons([me.response.person_id], o, e) })
        compare(persons.response.persons.length, 1)
        compare(persons.response.persons[0].person_id, me.response.person_id)
        var none = awaitCall(function (o, e) { users.getPersons(["no-such-person"], o, e) })
        compare(none.response.persons, [])
    }

    function test_without_a_token_user_management_refuses() {
        server.token.clear()
        var me = awaitCall(function (o, e) { users.whoAmI(o, e) })
        verify(me.error !== undefined)
        compare(me.error.code, 401)
        compare(me.error.category, "http")
    }

    function test_fias_version() {
        fias.version = ""
        var outcome = awaitCall(function (o, e) { fias.getVersion(o, e) })
        compare(outcome.error, undefined)
        verify(/^\d{8}$/.test(fias.version), fias.version)
        compare(outcome.response.version, fias.version)
    }
}
