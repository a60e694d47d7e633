/*
 * Exercises how functors take arguments and run: binding by name, defaults, conversion of literals
 * and nested actions, debug records, and the variable scopes and factory around them. Probe
 * declares arguments of many kinds and joins them with bars, so one string shows what each became.
 * The tests bind literals or actions, call execute with a Context and unwrap the std::any it
 * returns. Undeclared names fail while binding, whereas unsuitable values fail in execute.
 */
#include "abstract_workflow/functor.h"

#include "test_runtime.h"

#include "abstract_workflow/factory.h"
#include "testing/error_matchers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nuvex::orvo::abstract_workflow::test {
namespace {

using ::nuvex::orvo::testing::ThrowsError;

// Every kind of argument, to show the absent values and the debug texts.
class Probe : public Functor<Traits, Probe,
                             Args_<std::string, bool, std::int64_t, boost::uuids::uuid, std::vector<char>,
                                   std::any, ActionPtr<Traits>, std::optional<bool>>,
                             std::string> {
public:
    static constexpr const char* kName = "probe";
    // Names pair with the Args_ types and the call parameters by position, so the three lists must
    // keep the same order. Only number gets a default; the others fall back to an absent value of
    // their type.
    Probe() : Functor({"text", "flag", "number", "id", "bytes", "value", "lazy", "maybe"}) {
        setDefaultArgument("number", std::int64_t{5});
    }
    std::string operator()(Context&, const std::string& text, bool flag, std::int64_t number,
                           const boost::uuids::uuid& id, const std::vector<char>& bytes,
                           const std::any& value, const ActionPtr<Traits>& lazy,
                           std::optional<bool> maybe) const {
        return text + "|" + (flag ? "1" : "0") + "|" + std::to_string(number) + "|" +
               (id.is_nil() ? "nil" : "id") + "|" + std::to_string(bytes.size()) + "|" +
               (value.has_value() ? "v" : "-") + "|" + (lazy ? "lazy" : "null") + "|" +
               (maybe ? (*maybe ? "t" : "f") : "?");
    }
};

class Nothing : public Functor<Traits, Nothing, Args_<>, void> {
public:
    static constexpr const char* kName = "nothing";
    void operator()(Context&) const {}
};

// The returned action reads variable v when it runs, so a test picks the outcome through defineVar
// and must define v first, or the read ends in InvalidVarName.
ActionPtr<Traits> literalAction(std::any value) {
    auto getVar = std::make_shared<action::GetVar<Traits>>();
    getVar->setArgument("name", bindLiteral<Traits>(std::any(std::string("v"))));
    (void)value;
    return getVar;
}

TEST(FunctorTest, AbsentValuesAndDefaults) {
    Probe probe;
    Context context;
    // Fields in order: empty text, false flag, default 5, nil id, zero bytes, empty any, null
    // action, disengaged optional.
    EXPECT_EQ(std::any_cast<std::string>(probe.execute(context)), "|0|5|nil|0|-|null|?");
    probe.setArgument("number", bindLiteral<Traits>(std::any(std::string())));  // a binding beats the default
    probe.setArgument("flag", bindLiteral<Traits>(std::any(std::string("True"))));
    // The bound empty string turns number into 0, not 5, and True with a capital reads as false.
    EXPECT_EQ(std::any_cast<std::string>(probe.execute(context)), "|0|0|nil|0|-|null|?");
    probe.setArgument("flag", bindLiteral<Traits>(std::any(std::string("true"))));
    probe.setArgument("number", bindLiteral<Traits>(std::any(std::int64_t{9})));
    EXPECT_EQ(std::any_cast<std::string>(probe.execute(context)), "|1|9|nil|0|-|null|?");
}

TEST(FunctorTest, UndeclaredNamesAreRefused) {
    Probe probe;
    EXPECT_THAT(
        [&] { probe.setArgument("nope", bindLiteral<Traits>(std::any())); },
        ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::InvalidArgumentName));
    EXPECT_THAT(
        [&] { probe.setDefaultArgument("nope", std::any()); },
        ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::InvalidArgumentName));
    // A functor with no declared arguments has no name to match, so x is refused as well.
    Nothing nothing;
    EXPECT_THAT(
        [&] { nothing.setArgument("x", bindLiteral<Traits>(std::any())); },
        ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::InvalidArgumentName));
}

TEST(FunctorTest, ResultTypes) {
    EXPECT_EQ(Probe().resultType(), typeid(std::string));
    EXPECT_EQ(Nothing().resultType(), typeid(void));
    EXPECT_EQ(EventValue().resultType(), typeid(std::any));
    // A constant reference to std::any gives the value itself, not a nested any.
    Context context;
    context.eventData = std::int64_t{3};
    EXPECT_EQ(std::any_cast<std::int64_t>(EventValue().execute(context)), 3);
}

TEST(FunctorTest, NestedActionsAndLazyArguments) {
    Context context;
    // v exists but holds an empty any, which lets get_var succeed and return nothing.
    context.defineVar("v", std::any());
    Probe probe;
    probe.setArgument("text", bindAction<Traits>(literalAction({})));
    // A nested action that returns nothing cannot become text...
    EXPECT_THAT([&] { probe.execute(context); }, ThrowsError(abstract_workflow::errorCategory(),
                                                             abstract_workflow::Error::InvalidArgumentType));
    // ...but leaves an optional disengaged and an any empty.
    Probe other;
    other.setArgument("maybe", bindAction<Traits>(literalAction({})));
    other.setArgument("value", bindAction<Traits>(literalAction({})));
    // An argument of action type receives the action itself rather than its result, hence lazy in
    // the output.
    other.setArgument("lazy", bindAction<Traits>(literalAction({})));
    EXPECT_EQ(std::any_cast<std::string>(other.execute(context)), "|0|5|nil|0|-|lazy|?");
    Probe bad;
    // A literal for an action argument is accepted by setArgument and refused only in execute.
    bad.setArgument("lazy", bindLiteral<Traits>(std::any(std::string("x"))));
    EXPECT_THAT([&] { bad.execute(context); }, ThrowsError(abstract_workflow::errorCategory(),
                                                           abstract_workflow::Error::InvalidArgumentType));
}

TEST(FunctorTest, DebugRecordsInCompletionOrder) {
    Context context;
    context.debug = true;
    context.defineVar("v", std::any(std::string("hello")));
    Probe probe;
    probe.setArgument("text", bindAction<Traits>(literalAction({})));
    probe.setArgument("bytes", bindLiteral<Traits>(std::any(std::string("ab"))));
    probe.execute(context);
    // The nested get_var finishes before probe, so its record comes first.
    ASSERT_EQ(context.actionRecords.size(), 2u);
    EXPECT_EQ(context.actionRecords[0]->name, "get_var");
    const auto& record = *context.actionRecords[1];
    EXPECT_EQ(record.name, "probe");
    ASSERT_EQ(record.arguments.size(), 8u);
    std::vector<std::string> texts;
    for (const auto& argument : record.arguments) texts.push_back(argument->name + "=" + argument->value);
    // Unbound arguments are recorded too. bytes shows the two characters ab in base64; an empty
    // any prints as nothing, while a null action and a disengaged optional print a question mark.
    EXPECT_THAT(texts, ::testing::ElementsAre("text=hello", "flag=false", "number=5",
                                              "id=00000000-0000-0000-0000-000000000000",
                                              "bytes=YWI=", "value=", "lazy=?", "maybe=?"));
    EXPECT_FALSE(record.error);

    // A failing nested argument: its record, then this one with the same
    // error and no arguments.
    context.actionRecords.clear();
    Probe failing;
    auto fail = std::make_shared<Fail>();
    failing.setArgument("flag", bindAction<Traits>(fail));
    EXPECT_THROW(failing.execute(context), Exception);
    ASSERT_EQ(context.actionRecords.size(), 2u);
    EXPECT_EQ(context.actionRecords[0]->name, "fail");
    EXPECT_TRUE(context.actionRecords[0]->error);
    EXPECT_TRUE(context.actionRecords[1]->error);
    EXPECT_TRUE(context.actionRecords[1]->arguments.empty());
}

TEST(BindingTest, LiteralsAreCopiedAndActionsMoved) {
    std::any value(std::string("kept"));
    auto literal = bindLiteral<Traits>(value);
    EXPECT_EQ(std::any_cast<std::string>(value), "kept");
    // Alternative 0 of a binding holds a literal, alternative 1 an action.
    EXPECT_EQ(std::any_cast<std::string>(std::get<0>(literal)), "kept");
    ActionPtr<Traits> action = std::make_shared<Trace>();
    // Taken before the move, which leaves action null; comparing it later shows that the binding
    // holds the same object.
    auto* raw = action.get();
    auto bound = bindAction<Traits>(std::move(action));
    EXPECT_FALSE(action);
    EXPECT_EQ(std::get<1>(bound).get(), raw);
}

TEST(ExecutionContextTest, Scopes) {
    Context context;
    // The outer a starts as 1. Inside the inner scope setVar finds it and makes it 2, then
    // defineVar adds a separate a with 3, which goes away with that scope and leaves 2 visible.
    context.defineVar("a", std::any(1));
    {
        VariableScope scope(context);
        context.setVar("a", std::any(2));     // reaches the outer scope
        context.defineVar("a", std::any(3));  // hides it
        EXPECT_EQ(std::any_cast<int>(context.getVar("a")), 3);
    }
    EXPECT_EQ(std::any_cast<int>(context.getVar("a")), 2);
    // setVar does not create a missing variable; it must have been defined first.
    EXPECT_THAT([&] { context.setVar("b", std::any()); },
                ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::InvalidVarName));
    EXPECT_THAT([&] { context.getVar("b"); },
                ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::InvalidVarName));
    // Resetting drops the variables of the outer scope too, yet leaves one scope in place.
    context.resetScopes();
    EXPECT_EQ(context.scopes.size(), 1u);
    EXPECT_THAT([&] { context.getVar("a"); },
                ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::InvalidVarName));
}

TEST(FactoryTest, LastRegistrationWins) {
    Factory<IFunctor<Traits>, std::string> factory;
    factory.registerClass<Trace>("x");
    // Registering under a used key replaces the earlier creator, so one entry remains and it makes
    // a Pick.
    factory.registerClass<Pick>("x");
    ASSERT_EQ(factory.creators.size(), 1u);
    auto made = factory.find("x")->createShared();
    EXPECT_NE(dynamic_cast<Pick*>(made.get()), nullptr);
    // create returns a raw pointer, which the unique_ptr takes over so that the object is freed.
    // It is a different object from the shared one.
    std::unique_ptr<IFunctor<Traits>> raw(factory.find("x")->create());
    EXPECT_NE(raw.get(), made.get());
    // Lookup is exact: case and a trailing space count, and an unknown key gives null.
    EXPECT_EQ(factory.find("X"), nullptr);
    EXPECT_EQ(factory.find("x "), nullptr);
}

}  // namespace
}  // namespace nuvex::orvo::abstract_workflow::test
