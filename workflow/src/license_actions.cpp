/*
 * Reads license print forms out of a shared collection: one function walks through them, another
 * takes a single field of a form, and the last two tell whether there are none and fetch the
 * collection's own not-found content. A null collection counts as empty throughout, while a null
 * form or an unknown field name throws InvalidArgument.
 */
#include "workflow/license_actions.h"

#include "abstract_workflow/error.h"
#include "utils/exception.h"

#include <memory>

namespace nuvex::orvo::workflow::action {

const std::string& DummyLicensePrintForms::notFoundPrintForm() const {
    // Static, because the caller gets a reference that must outlive the call.
    static const std::string kEmpty;
    return kEmpty;
}

namespace license {
namespace {

[[noreturn]] void invalidArgument(const char* argument, const std::string& value) {
    ORVO_THROW(Exception(abstract_workflow::Error::InvalidArgument)
               << SpecificErrorMessage(std::string("Неверное значение аргумента ") + argument +
                                       " функтора license_print_form_field: " + value));
}

}  // namespace

std::function<std::any()> printFormEnumerator(ILicensePrintFormsPtr forms) {
    // Copies of the enumerator go on from the copied position on their own.
    return [forms = std::move(forms), position = std::uint32_t{0}]() mutable -> std::any {
        // Once the forms run out the answer is an empty any. With count() at 2 the calls give form
        // 0, form 1, then empty.
        if (!forms || position >= forms->count()) return {};
        return forms->form(position++);
    };
}

std::any printFormField(const ILicensePrintFormPtr& form, const std::string& field) {
    if (!form) invalidArgument("print_form", "пустой указатель");
    if (field == "license_number") return form->licenseNumber();
    if (field == "print_form") {
        const std::string& content = form->printForm();
        return std::vector<char>(content.begin(), content.end());
    }
    if (field == "print_form_type") return form->printFormType();
    invalidArgument("field", field);
}

bool notFound(const ILicensePrintFormsPtr& forms) {
    return !forms || forms->count() == 0;
}

std::vector<char> notFoundPrintForm(const ILicensePrintFormsPtr& forms) {
    if (!forms) return {};
    const std::string& content = forms->notFoundPrintForm();
    return std::vector<char>(content.begin(), content.end());
}

}  // namespace license
}  // namespace nuvex::orvo::workflow::action
