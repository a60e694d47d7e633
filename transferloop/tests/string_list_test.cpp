/*
 * Checks that a StringList keeps its strings in insertion order, and that the secure-clear flag
 * belongs to the object rather than its contents, so a move transfers the entries but not the
 * flag. Both tests read the list back through its native node chain.
 */
#include "transferloop/string_list.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuvex::curl {
namespace {

// A null head, as an empty list has, gives an empty vector.
std::vector<std::string> entries(const StringList& list) {
    std::vector<std::string> out;
    for (auto* item = list.native(); item; item = item->next) out.emplace_back(item->data);
    return out;
}

TEST(StringList, KeepsEntriesInOrder) {
    StringList list{"A: 1", "B: 2"};
    list.add(std::string("C: 3"));
    // An empty string still gets a node of its own.
    list.add("");
    EXPECT_EQ(entries(list), (std::vector<std::string>{"A: 1", "B: 2", "C: 3", ""}));
    EXPECT_FALSE(list.secureClear());
    EXPECT_EQ(StringList().native(), nullptr);
}

TEST(StringList, SecureClearNeverTravelsWithAMove) {
    StringList secret(true);
    secret.add("Authorization: Basic c2VjcmV0");
    StringList moved(std::move(secret));
    EXPECT_FALSE(moved.secureClear());
    EXPECT_EQ(entries(moved).size(), 1u);
    EXPECT_EQ(secret.native(), nullptr);

    // Move assignment keeps the receiver's flag.
    StringList receiver(true);
    // This entry must be gone after the assignment, which replaces rather than appends.
    receiver.add("old");
    receiver = std::move(moved);
    EXPECT_TRUE(receiver.secureClear());
    EXPECT_EQ(entries(receiver), (std::vector<std::string>{"Authorization: Basic c2VjcmV0"}));
}

}  // namespace
}  // namespace nuvex::curl
