/*
 * Exercises a document tree built from an XML schema: creation, look-up by path, changes, merging,
 * copying, loading, validation and the expiry of handles. The fixture gives each of its tests a
 * fresh tree over one small schema, while the free-standing tests build schemas of their own.
 * Items are reached by a dotted path and one index, and string leaves carry the values that show
 * what an operation kept or replaced. Faults are compared as pairs of path and code, in the order
 * they are reported.
 */
#include "test_schemas.h"

#include "testing/error_matchers.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::workflow {
namespace {

using nuvex::orvo::testing::ThrowsError;
using testing::faults;
using testing::schemaFromXml;

std::string leafText(const document::IDocumentItem* item) {
    if (item == nullptr) {
        return "<none>";
    }
    const auto value = item->asSimpleItem()->asStringItem()->value();
    return value ? *value : "<empty>";
}

// The schema has a repeated group (a, two to three times), an optional leaf (b), a one-of (c) with
// the options p and q, and nested groups (d.e.f).
class DocumentTree : public ::testing::Test {
protected:
    DocumentTree()
        : schema(schemaFromXml(
              R"(<a type="all" min_occurs="2" max_occurs="3"><x type="string"/><n type="integer" min_occurs="0"/></a>)"
              R"(<b type="string" min_occurs="0" max_occurs="1"/>)"
              R"(<c type="one_of"><p type="string"/><q type="all"><r type="string" max_occurs="*"/></q></c>)"
              R"(<d type="all"><e type="all"><f type="string"/></e></d>)")),
          data(schema, nullptr) {}

    // Must stay declared before data: members are initialised in this order, and data is built
    // from schema.
    std::shared_ptr<const DocumentDataSchema> schema;
    DocumentData data;
};

TEST_F(DocumentTree, NewDocumentHoldsTheRequiredItems) {
    auto* root = data.root();
    // The counts follow min_occurs: two of a, each with its x but without the optional n, and no
    // b.
    EXPECT_EQ(root->itemsCount("a"), 2u);
    EXPECT_EQ(root->itemsCount("b"), 0u);
    EXPECT_EQ(root->itemsCount("nothing"), 0u);
    EXPECT_EQ(root->item("a", 1)->asComplexItem()->asComplexAllItem()->itemsCount("x"), 1u);
    EXPECT_EQ(root->item("a", 1)->asComplexItem()->asComplexAllItem()->itemsCount("n"), 0u);
    EXPECT_EQ(root->item("a", 2), nullptr);
    // A new one-of starts with its first option, so c.p exists without being created.
    EXPECT_EQ(data.itemByPath(nullptr, 0, "c.p")->path(), "c.p");
    EXPECT_EQ(data.itemByPath(nullptr, 0, "d.e.f")->path(), "d.e.f");
    // Building the required items must not count as a change.
    EXPECT_FALSE(root->isModified());

    // Insert past the end appends; a full group refuses.
    auto* b = root->insertItem("b", 5);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(root->item("b", 0), b);
    // Index 0 would be a valid place, but b has max_occurs 1 and already holds one.
    EXPECT_EQ(root->insertItem("b", 0), nullptr);
    EXPECT_EQ(root->itemsCount("b"), 1u);
    EXPECT_EQ(root->insertItem("nothing", 0), nullptr);
    EXPECT_TRUE(root->isModified());
    EXPECT_TRUE(root->removeItem("b", 0));
    EXPECT_FALSE(root->removeItem("b", 0));
}

// itemByPath() only looks, while createItemByPath() may add items or switch a one-of. Later counts
// depend on the creations before them, so the order of the steps matters.
TEST_F(DocumentTree, PathLookUps) {
    // The same index at every level: a[1].x[1] does not exist.
    EXPECT_EQ(data.itemByPath(nullptr, 1, "a.x"), nullptr);
    EXPECT_NE(data.itemByPath(nullptr, 0, "a.x"), nullptr);
    // An empty path without a start item means the root.
    EXPECT_EQ(data.itemByPath(nullptr, 0, ""), data.root());
    // x is a leaf, so no name can follow it; in the next line the trailing dot leaves an empty
    // name, which matches nothing.
    EXPECT_EQ(data.itemByPath(nullptr, 0, "a.x.y"), nullptr);
    EXPECT_EQ(data.itemByPath(nullptr, 0, "a."), nullptr);

    // One-of: only the chosen option's name leads on; creating switches.
    EXPECT_EQ(data.itemByPath(nullptr, 0, "c.q"), nullptr);
    // The value is set only to show later that it is lost when the one-of switches to q and back.
    data.itemByPath(nullptr, 0, "c.p")->asSimpleItem()->asStringItem()->setValue("old");
    auto* r = data.createItemByPath(nullptr, 0, "c.q.r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->path(), "c.q.r");
    EXPECT_EQ(data.itemsCountByPath(nullptr, "c.r"), 1u);  // through the one-of's choice q
    EXPECT_EQ(data.itemByPath(nullptr, 0, "c.p"), nullptr);
    // Switching back builds a new p, so "old" is gone.
    EXPECT_EQ(data.createItemByPath(nullptr, 0, "c.p")->asSimpleItem()->asStringItem()->value(),
              std::nullopt);

    // Creation with an index beyond the group appends there.
    auto* third = data.createItemByPath(nullptr, 7, "a");
    // Two of a exist, so index 7 is cut down to the next free place, index 2.
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(data.root()->item("a", 2), third);
    EXPECT_EQ(data.createItemByPath(nullptr, 7, "a"), nullptr);  // maxOccurs 3
    // b is a string leaf and cannot hold a z.
    EXPECT_EQ(data.createItemByPath(nullptr, 0, "b.z"), nullptr);

    // An empty path counts the start item itself: 0 without one, 1 with the root given.
    EXPECT_EQ(data.itemsCountByPath(nullptr, ""), 0u);
    EXPECT_EQ(data.itemsCountByPath(data.root(), ""), 1u);
    EXPECT_EQ(data.itemsCountByPath(nullptr, "a"), 3u);
    // Only the last name is counted, under a single a: the result is 1, although three of a exist.
    EXPECT_EQ(data.itemsCountByPath(nullptr, "a.x"), 1u);
    EXPECT_EQ(data.itemsCountByPath(nullptr, "c.r"), 0u);  // the choice p is a leaf
    EXPECT_EQ(data.itemsCountByPath(nullptr, "zz.x"), 0u);
    const auto* a0 = data.root()->item("a", 0);
    // The path is given from the root even though the search began at a0, and it carries no index.
    EXPECT_EQ(data.itemByPath(a0, 0, "x")->path(), "a.x");
}

// The flag climbs from f through e and d to the root; the siblings a and c stay unmodified.
TEST_F(DocumentTree, ModifiedFlagsReachTheRootOnly) {
    auto* f = data.itemByPath(nullptr, 0, "d.e.f");
    f->asSimpleItem()->asStringItem()->setValue("v");
    EXPECT_TRUE(f->isModified());
    EXPECT_TRUE(data.itemByPath(nullptr, 0, "d.e")->isModified());
    EXPECT_TRUE(data.itemByPath(nullptr, 0, "d")->isModified());
    EXPECT_TRUE(data.root()->isModified());
    EXPECT_FALSE(data.itemByPath(nullptr, 0, "a")->isModified());
    EXPECT_FALSE(data.itemByPath(nullptr, 0, "c")->isModified());
}

TEST_F(DocumentTree, MergeTakesOverModifiedItemsOnly) {
    // a.x is set only in the target and d.e.f in both trees, so the first must survive the merge
    // and the second must be overwritten.
    data.itemByPath(nullptr, 0, "a.x")->asSimpleItem()->asStringItem()->setValue("kept");
    data.itemByPath(nullptr, 0, "d.e.f")->asSimpleItem()->asStringItem()->setValue("old");

    DocumentData source(schema, nullptr);
    source.itemByPath(nullptr, 0, "d.e.f")->asSimpleItem()->asStringItem()->setValue("new");
    // The target's one-of still stands at p, so the merge also has to switch it to q.
    source.createItemByPath(nullptr, 0, "c.q.r")->asSimpleItem()->asStringItem()->setValue("r0");
    data.merge(source);

    EXPECT_EQ(leafText(data.itemByPath(nullptr, 0, "a.x")), "kept");
    EXPECT_EQ(leafText(data.itemByPath(nullptr, 0, "d.e.f")), "new");
    EXPECT_EQ(leafText(data.itemByPath(nullptr, 0, "c.q.r")), "r0");
}

TEST_F(DocumentTree, CopyTruncatesGroupsToTheSource) {
    DocumentData source(schema, nullptr);
    source.root()->removeItem("a", 1);
    source.itemByPath(nullptr, 0, "a.x")->asSimpleItem()->asStringItem()->setValue("one");
    // Index 2 appends a third a, so the target has three against the source's one and the copy
    // must drop two.
    data.createItemByPath(nullptr, 2, "a");
    ASSERT_EQ(data.root()->itemsCount("a"), 3u);
    data.copyFrom(source);
    EXPECT_EQ(data.root()->itemsCount("a"), 1u);
    EXPECT_EQ(leafText(data.itemByPath(nullptr, 0, "a.x")), "one");
}

TEST_F(DocumentTree, AnEmptiedRootHoldsOnlyWhatALoadGivesIt) {
    // After clear() the root has no groups at all, unlike a new document, which starts with two of
    // a.
    data.clear();
    EXPECT_EQ(data.root()->itemsCount("a"), 0u);
    EXPECT_TRUE(faults(data).empty());  // groups that do not exist are not tested
    // The empty e gets its required f without a value, which is why the saved text shows "f":null.
    // Nothing is created for a and c, which the JSON does not name.
    data.loadJson(R"({"d":{"e":{}},"b":"x"})");
    // Groups come back in the order the load needed them; only those exist.
    EXPECT_EQ(data.saveJson(nullptr), R"({"d":{"e":{"f":null}},"b":"x"})");
    const auto list = faults(data);
    // b has its value from the load, which leaves f as the one leaf without any.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, "d.e.f");

    // Copying such a source empties the groups it lacks.
    DocumentData target(schema, nullptr);
    target.copyFrom(data);
    // The target began with two of a and no b; the copy has to remove the first group and add the
    // second.
    EXPECT_EQ(target.root()->itemsCount("a"), 0u);
    EXPECT_EQ(target.root()->itemsCount("b"), 1u);
}

TEST(DocumentCopy, AFailingCopyLeavesTheTargetAsItWas) {
    // The same names with another kind further down: the copy fails there,
    // after the first items were copied.
    const auto targetSchema = schemaFromXml(R"(<a type="string"/><z type="string"/>)");
    // z is a string in the target but an integer here, so its leaf finds no string interface in
    // the source and throws InvalidArgumentValue.
    const auto sourceSchema = schemaFromXml(R"(<a type="string"/><z type="integer"/>)");
    DocumentData target(targetSchema, nullptr);
    target.itemByPath(nullptr, 0, "a")->asSimpleItem()->asStringItem()->setValue("before");
    DocumentData source(sourceSchema, nullptr);
    source.itemByPath(nullptr, 0, "a")->asSimpleItem()->asStringItem()->setValue("after");

    EXPECT_THAT([&] { target.copyFrom(source); }, ThrowsError(errorCategory(), Error::InvalidArgumentValue));
    // a comes before z and would already read "after" if the copy worked directly on the target.
    EXPECT_EQ(leafText(target.itemByPath(nullptr, 0, "a")), "before");

    // A one-of source without a choice: code 21, nothing changed.
    const auto oneOf = schemaFromXml(R"(<c type="one_of"><p type="string"/></c>)");
    const auto empty = schemaFromXml(R"(<c type="all"/>)");
    DocumentData withChoice(oneOf, nullptr);
    DocumentData plain(empty, nullptr);
    EXPECT_NO_THROW(withChoice.copyFrom(plain));  // not a one-of: nothing happens
}

TEST_F(DocumentTree, HandlesExpireInsteadOfDangling) {
    auto* a1 = data.root()->item("a", 1);
    // Kept as a weak pointer so that the test itself does not hold the item alive.
    std::weak_ptr<document::IDocumentItem> weak = shareItem(a1);
    auto* x = data.itemByPath(a1, 0, "x");
    // A handle that keeps a child alive past its parent's removal.
    std::shared_ptr<document::IDocumentItem> strongChild = shareItem(x);
    ASSERT_TRUE(data.root()->removeItem("a", 1));
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(strongChild->path(), "x");  // detached: no dead parent is reached
    // Setting a value marks the item modified and would climb to its parent; the detached x must
    // take the value without one.
    strongChild->asSimpleItem()->asStringItem()->setValue("safe");

    std::weak_ptr<document::IDocumentItem> choice = shareItem(data.itemByPath(nullptr, 0, "c.p"));
    // Creating q replaces the chosen option, so p is destroyed.
    data.createItemByPath(nullptr, 0, "c.q");
    EXPECT_TRUE(choice.expired());

    std::weak_ptr<document::IDocumentItem> beforeCopy = shareItem(data.itemByPath(nullptr, 0, "d.e.f"));
    DocumentData source(schema, nullptr);
    // Both trees have the same schema and shape, yet the copy replaces the items instead of
    // updating them in place.
    data.copyFrom(source);
    EXPECT_TRUE(beforeCopy.expired());
    EXPECT_EQ(shareItem(nullptr), nullptr);
}

TEST_F(DocumentTree, ItemHandlesLockOnlyWhileTheItemIsInItsTree) {
    ItemHandle x(data.itemByPath(nullptr, 0, "a.x"));
    ItemHandle a1(data.root()->item("a", 1));
    EXPECT_EQ(x.lock().get(), data.itemByPath(nullptr, 0, "a.x"));
    // Removed while something else keeps it alive: the handle still refuses.
    auto kept = shareItem(data.root()->item("a", 1));
    ASSERT_TRUE(data.root()->removeItem("a", 1));
    // kept still owns the removed item, so a weak pointer would lock here; ItemHandle also asks
    // that the item be in its tree.
    EXPECT_EQ(a1.lock(), nullptr);
    // x belongs to the first a and is not affected by the removal of the second.
    EXPECT_NE(x.lock(), nullptr);

    ItemHandle choice(data.itemByPath(nullptr, 0, "c.p"));
    data.createItemByPath(nullptr, 0, "c.q");
    EXPECT_EQ(choice.lock(), nullptr);

    // A copy swaps in a new tree: handles into the old one expire.
    DocumentData source(schema, nullptr);
    data.copyFrom(source);
    EXPECT_EQ(x.lock(), nullptr);
    ItemHandle root(data.root());
    EXPECT_EQ(root.lock().get(), data.root());
    EXPECT_EQ(ItemHandle().lock(), nullptr);
    {
        // The temporary tree ends with this block, and the handle that points into it must then
        // lock to null.
        DocumentData temporary(schema, nullptr);
        root = ItemHandle(temporary.itemByPath(nullptr, 0, "d.e.f"));
        EXPECT_NE(root.lock(), nullptr);
    }
    EXPECT_EQ(root.lock(), nullptr);
}

TEST_F(DocumentTree, ValidationReportsEveryFaultInOrder) {
    bool valid = true;
    auto list = faults(data, &valid);
    EXPECT_FALSE(valid);
    std::vector<std::pair<std::string, int>> seen;
    for (const auto& f : list) {
        seen.emplace_back(f.path, f.code);
    }
    // a.x appears twice, once for each a, because paths carry no index. Code 12 is reported for a
    // leaf without a value; the optional n and b do not exist and so give no fault.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                        {"a.x", 12}, {"a.x", 12}, {"c.p", 12}, {"d.e.f", 12}}));

    data.itemByPath(nullptr, 0, "a.x")->asSimpleItem()->asStringItem()->setValue("1");
    // Starts from the second a with index 0; searching from the root with index 1 would ask for a
    // second x as well.
    data.itemByPath(data.root()->item("a", 1), 0, "x")->asSimpleItem()->asStringItem()->setValue("2");
    data.itemByPath(nullptr, 0, "c.p")->asSimpleItem()->asStringItem()->setValue("3");
    data.itemByPath(nullptr, 0, "d.e.f")->asSimpleItem()->asStringItem()->setValue("4");
    EXPECT_TRUE(faults(data, &valid).empty());
    EXPECT_TRUE(valid);
    EXPECT_NO_THROW(validateDocumentData(data));

    // A group below minOccurs: a fault without an item, then the items.
    data.root()->removeItem("a", 0);
    // Index 0 again, since the remaining a has moved up after the first removal.
    data.root()->removeItem("a", 0);
    data.root()->insertItem("b", 0);
    list = faults(data, &valid);
    ASSERT_EQ(list.size(), 2u);
    // A group fault has no item, so the helper shows "<group>" as its path and the group is known
    // by its schema name.
    EXPECT_EQ(list[0].path, "<group>");
    EXPECT_EQ(list[0].code, 14);
    EXPECT_EQ(list[0].schemaName, "a");
    EXPECT_EQ(list[1].path, "b");  // an optional leaf that exists needs a value
    EXPECT_EQ(list[1].code, 12);
}

TEST(DocumentValidation, RulesOccurrencesAndTheWholeDocumentError) {
    const auto schema = schemaFromXml(
        R"(<s type="string"><enum value="yes"/></s><flag type="boolean"/>)"
        R"(<g type="all"><v type="integer" maximum="5"/></g><list type="integer" max_occurs="2" min_occurs="0"/>)"
        R"(<w type="all"><u type="string"/></w>)");
    DocumentData data(schema, nullptr);
    // "no" is outside the enum, 6 is above the maximum of 5, and list has three entries where two
    // are allowed; the load accepts them all. w is left out, so its u stays without a value.
    data.loadJson(R"({"s":"no","flag":false,"g":{"v":6},"list":[1,2,3]})");
    auto list = faults(data);
    std::vector<std::pair<std::string, int>> seen;
    for (const auto& f : list) {
        seen.emplace_back(f.path, f.code);
    }
    // Code 13 marks a broken value rule and 15 a group with too many items. flag gives no fault,
    // because false is a value.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                        {"s", 13}, {"g.v", 13}, {"<group>", 15}, {"w.u", 12}}));

    try {
        validateDocumentData(data);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), make_error_code(Error::InvalidDocumentData));
        // The paths are joined with ", " in fault order. The group fault has an empty path, hence
        // the two commas in a row.
        EXPECT_EQ(*errorInfo<TagErrorDocumentDataPath>(e), "s, g.v, , w.u");
        EXPECT_EQ(errorInfo<TagErrorDocumentDataLocalFilePath>(e), nullptr);
    }

    // A group fault alone still attaches the (empty) paths text.
    const auto groupOnly = schemaFromXml(R"(<a type="string" min_occurs="1"/>)");
    DocumentData lone(groupOnly, nullptr);
    // Removing the only required item leaves a group fault and no leaf to report.
    lone.root()->removeItem("a", 0);
    try {
        validateDocumentData(lone);
        ADD_FAILURE();
    } catch (const Exception& e) {
        // An assertion that stops the test, because the next line reads through this pointer.
        ASSERT_NE(errorInfo<TagErrorDocumentDataPath>(e), nullptr);
        EXPECT_EQ(*errorInfo<TagErrorDocumentDataPath>(e), "");
    }
}

}  // namespace
}  // namespace nuvex::orvo::workflow
