// ErrorCategory<E>: the error category of one module's error enumeration.
//
// A category has a name, which crosses process boundaries, and a message
// table filled by static initialisation and read-only afterwards. A code
// missing from the table reads "Неизвестная ошибка с кодом " + the code.
//
// A module declares its category with ORVO_DECLARE_ERROR_CATEGORY in its
// header and defines it with ORVO_DEFINE_ERROR_CATEGORY in one .cpp file:
//
//   namespace nuvex::orvo::pbrpc {
//   enum class Error { InvalidResponse = 1 };
//   ORVO_DECLARE_ERROR_CATEGORY(Error)
//   }
//   ORVO_ENABLE_ERROR_CODE(nuvex::orvo::pbrpc::Error)
//
// Categories are safe to use from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <system_error>

namespace nuvex::orvo {

using ErrorTable = std::map<std::int32_t, const char*>;

// The text of a code the table does not know.
std::string unknownErrorMessage(int code);

template <class E>
class ErrorCategory final : public std::error_category {
public:
    ErrorCategory(const char* name, const ErrorTable& table) : name_(name), table_(&table) {}

    const char* name() const noexcept override { return name_; }

    std::string message(int code) const override {
        auto it = table_->find(code);
        return it != table_->end() ? std::string(it->second) : unknownErrorMessage(code);
    }

private:
    const char* name_;
    const ErrorTable* table_;
};

}  // namespace nuvex::orvo

// Declares `errorCategory()` and `make_error_code(E)` in the enumeration's
// namespace.
#define ORVO_DECLARE_ERROR_CATEGORY(E)                                  \
    const ::std::error_category& errorCategory();                       \
    inline ::std::error_code make_error_code(E e) {                     \
        return ::std::error_code(static_cast<int>(e), errorCategory()); \
    }

// Defines the accessor in the enumeration's namespace; `table` is an
// ErrorTable with static storage duration.
#define ORVO_DEFINE_ERROR_CATEGORY(E, categoryName, table)                          \
    const ::std::error_category& errorCategory() {                                  \
        static const ::nuvex::orvo::ErrorCategory<E> category(categoryName, table); \
        return category;                                                            \
    }

// At global scope: lets an enumeration convert to std::error_code.
#define ORVO_ENABLE_ERROR_CODE(E) \
    template <>                   \
    struct std::is_error_code_enum<E> : std::true_type {};
