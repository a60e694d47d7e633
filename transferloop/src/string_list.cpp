/*
 * Owns a libcurl string list that add extends and release frees, overwriting the entries first
 * when secureClear_ is set. A null list_ stands for the empty list, so an object that was moved
 * from has nothing left to free when it is destroyed.
 */
#include "transferloop/string_list.h"

#include "transferloop/error.h"
#include "transferloop/global_init.h"
#include "utils/wipe.h"

#include <boost/throw_exception.hpp>
#include <curl/curl.h>

#include <cstring>

namespace nuvex::curl {
namespace {

// Never 0, so that the wiped entry keeps its length.
void wipe(char* entry) {
    nuvex::orvo::wipeWithRandomBytes(entry, std::strlen(entry));
}

}  // namespace

StringList::StringList(bool secureClear) : hold_(GlobalInit::acquire()), secureClear_(secureClear) {}

StringList::StringList(std::initializer_list<std::string> entries) : hold_(GlobalInit::acquire()) {
    for (const auto& entry : entries) add(entry);
}

StringList::StringList(StringList&& other) noexcept : hold_(std::move(other.hold_)), list_(other.list_) {
    other.list_ = nullptr;
}

StringList& StringList::operator=(StringList&& other) noexcept {
    if (this != &other) {
        release();
        hold_ = std::move(other.hold_);
        list_ = other.list_;
        other.list_ = nullptr;
    }
    return *this;
}

StringList::~StringList() {
    release();
}

void StringList::release() noexcept {
    if (!list_) return;
    if (secureClear_) {
        for (curl_slist* item = list_; item; item = item->next) wipe(item->data);
    }
    curl_slist_free_all(list_);
    list_ = nullptr;
}

void StringList::add(const char* entry) {
    // libcurl copies the text and returns the head of the list, which is new only when the list
    // was empty. On failure it returns null and leaves the old list intact, so list_ changes only
    // after the check.
    curl_slist* list = curl_slist_append(list_, entry);
    if (!list) BOOST_THROW_EXCEPTION(Exception(std::error_code(CURLE_OUT_OF_MEMORY, errorCategory())));
    list_ = list;
}

}  // namespace nuvex::curl
