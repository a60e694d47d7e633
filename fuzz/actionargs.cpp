// Small definitions over the actions that take XML elements, XML and JSON
// documents and message records, with arguments of every kind a definition
// can make: elements, text nodes, the null of an attribute or a comment
// selection, elements of another document or taken out of their tree, null
// values, empty lists, documents of either kind and what earlier steps made.
// The input picks the documents, the steps, their actions, XPath texts and
// argument kinds; each definition is loaded into the tests' in-memory
// run-time and its actions run. A definition must end in a result or an
// error, never in a crash.
#include "reached.h"
#include "test_runtime.h"

#include "xml_document/global_initializer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using namespace nuvex::orvo;

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t pick(std::size_t count) { return position_ < size_ ? data_[position_++] % count : 0; }
    bool empty() const { return position_ >= size_; }
    // Up to `most` bytes as printable text that an attribute in single
    // quotes can hold.
    std::string text(std::size_t most) {
        // The length byte first: it moves the position that bounds the rest.
        const std::size_t wanted = pick(most + 1);
        const std::size_t length = std::min(wanted, size_ - std::min(position_, size_));
        std::string out(reinterpret_cast<const char*>(data_ + position_), length);
        position_ += length;
        for (auto& c : out)
            if (c < 0x20 || c > 0x7e || c == '\'' || c == '<' || c == '&') c = ' ';
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

const char* const kDocuments[] = {
    "<r><a Id='d1'>t</a><p><gone/></p><!--c--></r>",
    "<q:r xmlns:q='urn:q' xmlns='urn:d'><q:a Id='d1'>t<b/>u</q:a><p/><?pi x?></q:r>",
    "<Envelope xmlns='http://schemas.xmlsoap.org/soap/envelope/'><Header/><Body Id='b'>x</Body></Envelope>",
    "<r>only text</r>",
};

// Values of every kind, as attribute texts.
const char* const kValues[] = {
    "${e}", "${t}", "${n}", "${f}",  "${g}",  "",      "${l}",
    "${m}", "${o}", "${j}", "${v0}", "${v1}", "${v2}", "x",
};

const char* const kXpaths[] = {
    "/*", "//*",       "*",          "text()",    "//text()", "/*/*[1]",
    "@*", "comment()", "count(//*)", "string(.)", "..",       "/",
};

// Actions with E (any value) and X (an XPath) where their arguments go.
const char* const kActions[] = {
    "<xml_document_from_element root=E/>",
    "<xpath_value_request xml=E xpath=X context_element=E/>",
    "<xpath_element_request xml=E xpath=X context_element=E index='1'/>",
    "<enum_xml_elements xml=E xpath=X context_element=E/>",
    "<xml_find_first_element xml=E name='a' context_element=E/>",
    "<xml_has_element xml=E name='b' xpath=X context_element=E/>",
    "<is_empty_xml_element element=E/>",
    "<get_xml_element_attribute element=E name='Id'/>",
    "<has_xml_element_attribute element=E name='Id'/>",
    "<get_xml_element_text_content element=E/>",
    "<set_attribute context_element=E name='x' value=E/>",
    "<set_xml_element_text_content element=E value=E/>",
    "<append_child_xml_element xml=E parent_element=E name='n'/>",
    "<insert_xml_element_before xml=E sibling_element=E name='n'/>",
    "<insert_xml_element_after xml=E sibling_element=E name='n'/>",
    "<xml_bytes xml=E/>",
    "<xml_document><root><xml_element name='w'><child_elements><xml_elements><import_xml_element xml=E/>"
    "</xml_elements></child_elements></xml_element></root></xml_document>",
    "<smev3_signature xml=E id='d1' tag='' signature_element=E><key><current_person_private_key/></key>"
    "</smev3_signature>",
    "<xml_dsign xml=E id='d1' sig_place_xpath=X><key><current_person_private_key/></key></xml_dsign>",
    "<ws_security_signature xml=E><key><current_person_private_key/></key></ws_security_signature>",
    "<validate_smev3_signature xml=E ns=''/>",
    "<validate_wssecurity_signature xml=E/>",
    "<get_signatures xml=E/>",
    "<soap_request url='http://127.0.0.1:1/' action='a' envelope=E/>",
    "<soap_request_envelope request=E/>",
    "<get_json_value json=E path='a'/>",
    "<has_json_item json=E path='a'/>",
    "<is_json_null json=E/>",
    "<enum_json_array json=E path='a'/>",
};

std::string cdata(const std::string& text) {
    return "<![CDATA[" + text + "]]>";
}

std::string definition(Bytes& in) {
    const char* main = kDocuments[in.pick(std::size(kDocuments))];
    const char* other = kDocuments[in.pick(std::size(kDocuments))];
    std::string body =
        "<var name='m'><value><parse_xml><bytes>" + cdata(main) +
        "</bytes></parse_xml></value></var><var name='o'><value><parse_xml><bytes>" + cdata(other) +
        "</bytes></parse_xml></value></var>"
        "<var name='e'><value><xpath_element_request xml='${m}' xpath='/*/*'/></value></var>"
        "<var name='t'><value><xpath_element_request xml='${m}' xpath='//text()'/></value></var>"
        "<var name='n'><value><xpath_element_request xml='${m}' xpath='//@*'/></value></var>"
        "<var name='f'><value><xpath_element_request xml='${o}' xpath='/*'/></value></var>"
        "<var name='g'><value><xpath_element_request xml='${m}' xpath='/*/*[last()]/*'/></value></var>"
        "<set_xml_element_text_content><element><xpath_element_request xml='${m}' "
        "xpath='/*/*[last()]'/></element></set_xml_element_text_content>"
        "<var name='l'><value><xml_elements/></value></var>"
        "<var name='j'><value><parse_json str='{\"a\":[1]}'/></value></var>";
    const std::size_t steps = 1 + in.pick(6);
    for (std::size_t step = 0; step < steps && !in.empty(); ++step) {
        std::string action = kActions[in.pick(std::size(kActions))];
        std::string filled;
        for (char c : action) {
            if (c == 'E' && (filled.empty() || filled.back() == '=')) {
                filled += "'" + std::string(kValues[in.pick(std::size(kValues))]) + "'";
            } else if (c == 'X' && !filled.empty() && filled.back() == '=') {
                // An XPath of the list, or one of the input's own.
                filled +=
                    "'" +
                    (in.pick(4) == 0 ? in.text(40) : std::string(kXpaths[in.pick(std::size(kXpaths))])) + "'";
            } else {
                filled += c;
            }
        }
        body += "<try_catch><try><var name='v" + std::to_string(step % 3) + "'><value>" + filled +
                "</value></var></try><catch><noop/></catch></try_catch>";
    }
    return R"(<wf><document_data/><states initial="idle">
  <state id="idle"><on_enter><noop/></on_enter><transition event="run" target="probe"/></state>
  <state id="probe"><on_enter><sequence>)" +
           body + "</sequence></on_enter></state></states></wf>";
}

// The definitions are loaded into one run-time; their actions run on the
// calling thread in the context of one workflow, not in a workflow's
// coroutine: the sanitizers cannot follow the coroutines' stack switches
// (Debian's Boost.Context tells them nothing), and every exception thrown
// inside one reads to them as a stack overflow.
struct Fixture {
    Fixture()
        : folder(std::filesystem::temp_directory_path() / ("fuzz_actionargs." + std::to_string(getpid()))) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "base.xml")
            << R"(<wf><document_data/><states initial="s"><state id="s"><on_enter/></state></states></wf>)";
        if (!runtime.loadWorkflow(folder / "base.xml")) std::abort();
        runtime.start();
        context.workflow = runtime.createWorkflow("base");
    }
    ~Fixture() {
        context.workflow.reset();
        runtime.stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    workflow::test::TestRuntime runtime;
    workflow::test::Context context;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static xml::DocumentFactory::GlobalInitializer libraries;
    static Fixture fixture;
    Bytes in(data, size);
    const auto file = fixture.folder / "f.xml";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << definition(in);
    if (!fixture.runtime.loadWorkflow(file)) return 0;
    nuvex::orvo::fuzz::reached();
    const auto chart = fixture.runtime.findChart("f");
    auto& context = fixture.context;
    context.resetScopes();
    try {
        chart->states.at("probe")->on_enter->execute(context);
    } catch (...) {
        // Every failure of a definition is an error of its own; only a
        // crash, a leak or undefined behaviour is a finding.
    }
    return 0;
}
