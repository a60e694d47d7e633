// The licence-register actions: read the print forms of a set that the
// core's register actions return. "license_print_form_enumerator" walks the
// set, "license_print_form_field" reads one field of a form, "licese_not_found"
// (registered under that name) tells whether the set is empty and
// "license_not_found_print_form" gives its not-found form.
//
// A handle that holds no set reads as a set without forms: the enumerator
// yields nothing, the set is "not found", its not-found form is empty. A
// form handle that holds no form fails "license_print_form_field" with
// abstract_workflow error 10 naming the argument. The sets are only read;
// errors of an implementation pass through unchanged.
#pragma once

#include "abstract_workflow/functor.h"
#include "workflow/license_print_forms.h"

#include <boost/fusion/container/vector.hpp>

#include <any>
#include <functional>
#include <string>
#include <vector>

namespace nuvex::orvo::workflow::action {

namespace license {

// Each call the form at the next position as an ILicensePrintFormPtr, the
// count asked afresh every time; an empty value once the position reaches
// it (the position then stays). A null set yields nothing.
std::function<std::any()> printFormEnumerator(ILicensePrintFormsPtr forms);
// "license_number", "print_form" (bytes, unchanged) or "print_form_type".
std::any printFormField(const ILicensePrintFormPtr& form, const std::string& field);
bool notFound(const ILicensePrintFormsPtr& forms);
std::vector<char> notFoundPrintForm(const ILicensePrintFormsPtr& forms);

}  // namespace license

template <class Traits>
class LicensePrintFormField
    : public abstract_workflow::Functor<Traits, LicensePrintFormField<Traits>,
                                        boost::fusion::vector<ILicensePrintFormPtr, std::string>, std::any> {
public:
    static constexpr const char* kName = "license_print_form_field";
    LicensePrintFormField() : LicensePrintFormField::Functor({"print_form", "field"}) {}
    std::any operator()(abstract_workflow::ExecutionContext<Traits>&, const ILicensePrintFormPtr& form,
                        const std::string& field) const {
        return license::printFormField(form, field);
    }
};

template <class Traits>
class LicenseNotFound
    : public abstract_workflow::Functor<Traits, LicenseNotFound<Traits>,
                                        boost::fusion::vector<ILicensePrintFormsPtr>, bool> {
public:
    static constexpr const char* kName = "licese_not_found";
    LicenseNotFound() : LicenseNotFound::Functor({"print_forms"}) {}
    bool operator()(abstract_workflow::ExecutionContext<Traits>&, const ILicensePrintFormsPtr& forms) const {
        return license::notFound(forms);
    }
};

template <class Traits>
class LicenseNotFoundPrintForm
    : public abstract_workflow::Functor<Traits, LicenseNotFoundPrintForm<Traits>,
                                        boost::fusion::vector<ILicensePrintFormsPtr>, std::vector<char>> {
public:
    static constexpr const char* kName = "license_not_found_print_form";
    LicenseNotFoundPrintForm() : LicenseNotFoundPrintForm::Functor({"print_forms"}) {}
    std::vector<char> operator()(abstract_workflow::ExecutionContext<Traits>&,
                                 const ILicensePrintFormsPtr& forms) const {
        return license::notFoundPrintForm(forms);
    }
};

template <class Traits>
class LicensePrintFormEnumerator
    : public abstract_workflow::Functor<Traits, LicensePrintFormEnumerator<Traits>,
                                        boost::fusion::vector<ILicensePrintFormsPtr>,
                                        std::function<std::any()>> {
public:
    static constexpr const char* kName = "license_print_form_enumerator";
    LicensePrintFormEnumerator() : LicensePrintFormEnumerator::Functor({"print_forms"}) {}
    std::function<std::any()> operator()(abstract_workflow::ExecutionContext<Traits>&,
                                         const ILicensePrintFormsPtr& forms) const {
        return license::printFormEnumerator(forms);
    }
};

}  // namespace nuvex::orvo::workflow::action
