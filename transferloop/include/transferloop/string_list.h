// StringList: an owned libcurl string list (header lines, FTP commands).
//
// With secure clear on, every entry is overwritten with random bytes (1 to
// 255, never 0) before the list is freed. The flag never travels with a
// moved list: the receiver decides. A list belongs to one thread at a time.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

struct curl_slist;

namespace nuvex::curl {

class GlobalInit;

class StringList {
public:
    explicit StringList(bool secureClear = false);
    StringList(std::initializer_list<std::string> entries);
    // Takes the other's entries; this list's secure clear is off.
    StringList(StringList&& other) noexcept;
    // Frees this list's entries as the destructor does, then takes the
    // other's; keeps this list's secure-clear flag.
    StringList& operator=(StringList&& other) noexcept;
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;
    ~StringList();

    curl_slist* native() const { return list_; }
    // Appends a copy; throws curl::Exception (out of memory) when libcurl
    // cannot.
    void add(const char* entry);
    void add(const std::string& entry) { add(entry.c_str()); }

    bool secureClear() const { return secureClear_; }
    void setSecureClear(bool secureClear) { secureClear_ = secureClear; }

private:
    void release() noexcept;

    std::shared_ptr<GlobalInit> hold_;
    curl_slist* list_ = nullptr;
    bool secureClear_ = false;
};

}  // namespace nuvex::curl
