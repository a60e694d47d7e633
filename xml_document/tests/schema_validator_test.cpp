#include "xml_document/schema_validator.h"

#include "hostile_documents.h"
#include "loopback_listener.h"
#include "oracle.h"

#include "testing/error_matchers.h"
#include "testing/temp_dir.h"
#include "utils/exception.h"
#include "xml_document/error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <filesystem>
#include <fstream>

namespace nuvex::orvo::xml {
namespace {

using ::nuvex::orvo::testing::ThrowsError;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
namespace fs = std::filesystem;

const char* const kOrderSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="order">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="id" type="xs:int"/>
        <xs:element name="qty" type="xs:positiveInteger"/>
        <xs:element name="note" type="xs:string" minOccurs="0"/>
      </xs:sequence>
      <xs:attribute name="kind" type="xs:string" use="required"/>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

const char* const kNamespacedSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:orders"
           elementFormDefault="qualified">
  <xs:element name="order" type="xs:int"/>
</xs:schema>
)";

// A schema that accepts anything: loading it would make every document pass.
const char* const kPermissiveSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:evil">
  <xs:element name="order"><xs:complexType><xs:sequence>
    <xs:any processContents="skip" minOccurs="0" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>
)";

class SchemaValidatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        write("order.xsd", kOrderSchema);
        write("ns.xsd", kNamespacedSchema);
        write("elsewhere/evil.xsd", kPermissiveSchema);
        auto* reader =
            xercesc::XMLReaderFactory::createXMLReader(xercesc::XMLPlatformUtils::fgMemoryManager, nullptr);
        SchemaValidator::setFeatures(reader);
        validator_ = std::make_unique<SchemaValidator>(reader);
        reader_ = reader;
    }

    std::string write(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path.string();
    }

    bool validate(const std::string& document, const std::string& schema,
                  const std::optional<std::string>& ns = std::nullopt) {
        return validator_->validate(document.data(), document.size(), schema, ns);
    }

    std::string schema(const std::string& name) const { return (dir_ / name).string(); }

    nuvex::orvo::testing::TempDir dir_;
    std::unique_ptr<SchemaValidator> validator_;
    xercesc::SAX2XMLReader* reader_ = nullptr;
    testing::LoopbackListener listener_;
};

TEST_F(SchemaValidatorTest, ValidDocument) {
    EXPECT_TRUE(validate("<order kind=\"a\"><id>1</id><qty>2</qty></order>", schema("order.xsd")));
    EXPECT_THAT(validator_->errors(), IsEmpty());
    EXPECT_THAT(validator_->fatalErrors(), IsEmpty());
}

TEST_F(SchemaValidatorTest, AllErrorsAreCollectedWithTheirPlace) {
    const std::string document = "<order kind=\"a\">\n<id>x</id>\n<qty>0</qty>\n</order>";
    EXPECT_FALSE(validate(document, schema("order.xsd")));
    ASSERT_EQ(validator_->errors().size(), 2u) << ::testing::PrintToString(validator_->errors());
    EXPECT_THAT(validator_->errors()[0], StartsWith("[ERROR] at line 2, col "));
    EXPECT_THAT(validator_->errors()[1], StartsWith("[ERROR] at line 3, col "));
    EXPECT_THAT(validator_->fatalErrors(), IsEmpty());
}

TEST_F(SchemaValidatorTest, MalformedXmlIsOneFatalError) {
    EXPECT_FALSE(validate("<order kind=\"a\"><id>1</id>", schema("order.xsd")));
    ASSERT_EQ(validator_->fatalErrors().size(), 1u);
    EXPECT_THAT(validator_->fatalErrors()[0], StartsWith("[FATAL] at line 1, col "));
}

TEST_F(SchemaValidatorTest, SecondDocumentReportsOnlyItsOwnMessages) {
    EXPECT_FALSE(validate("<order><id>x</id><qty>1</qty></order>", schema("order.xsd")));
    EXPECT_EQ(validator_->errors().size(), 2u);
    EXPECT_TRUE(
        validate("<order kind=\"b\"><id>3</id><qty>4</qty><note>n</note></order>", schema("order.xsd")));
    EXPECT_THAT(validator_->errors(), IsEmpty());
}

TEST_F(SchemaValidatorTest, EmptyInputsAreErrorSixAndLeaveTheReaderAlone) {
    const bool loadSchema = reader_->getFeature(xercesc::XMLUni::fgXercesLoadSchema);
    EXPECT_THAT([&] { validate("<order/>", ""); }, ThrowsError(errorCategory(), Error::InvalidData));
    EXPECT_THAT([&] { validate("", schema("order.xsd")); }, ThrowsError(errorCategory(), Error::InvalidData));
    EXPECT_EQ(reader_->getFeature(xercesc::XMLUni::fgXercesLoadSchema), loadSchema);
    EXPECT_EQ(reader_->getProperty(xercesc::XMLUni::fgXercesSchemaExternalNoNameSpaceSchemaLocation),
              nullptr);
}

TEST_F(SchemaValidatorTest, TargetNamespaceBindsTheSchema) {
    EXPECT_TRUE(validate("<order xmlns=\"urn:orders\">5</order>", schema("ns.xsd"), "urn:orders"));
    EXPECT_FALSE(validate("<order xmlns=\"urn:other\">5</order>", schema("ns.xsd"), "urn:orders"));
    EXPECT_FALSE(validate("<order xmlns=\"urn:orders\">x</order>", schema("ns.xsd"), "urn:orders"));
}

TEST_F(SchemaValidatorTest, MissingSchemaShowsAsMessages) {
    EXPECT_FALSE(validate("<order kind=\"a\"><id>1</id><qty>2</qty></order>", schema("absent.xsd")));
    EXPECT_FALSE(validator_->errors().empty() && validator_->fatalErrors().empty());
}

TEST_F(SchemaValidatorTest, ImportsResolveInsideTheSchemaRoot) {
    write("common/types.xsd",
          R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:types">
  <xs:simpleType name="code"><xs:restriction base="xs:string"><xs:length value="3"/></xs:restriction></xs:simpleType>
</xs:schema>)");
    write("smev/parts/part.xsd", R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="part" type="xs:int"/>
</xs:schema>)");
    const std::string main = write("smev/main.xsd", R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"
  xmlns:t="urn:types">
  <xs:import namespace="urn:types" schemaLocation="../common/types.xsd"/>
  <xs:include schemaLocation="parts/part.xsd"/>
  <xs:element name="req"><xs:complexType><xs:sequence>
    <xs:element name="code" type="t:code"/><xs:element ref="part"/>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>)");
    const std::string good = "<req><code>abc</code><part>1</part></req>";
    const std::string bad = "<req><code>abcd</code><part>1</part></req>";
    // The default root is the schema's own folder: ../common is outside it.
    EXPECT_FALSE(validate(good, main)) << ::testing::PrintToString(validator_->warnings());
    // A wider root admits it.
    validator_->setSchemaRoot(dir_.path());
    EXPECT_TRUE(validate(good, main)) << ::testing::PrintToString(validator_->errors());
    EXPECT_FALSE(validate(bad, main));
}

TEST_F(SchemaValidatorTest, HostileSchemaLocationsAreNeverFollowed) {
    const std::string evil = (dir_ / "elsewhere" / "evil.xsd").string();
    struct Case {
        const char* name;
        std::string document;
    } const cases[] = {
        {"xsi:schemaLocation to a file",
         "<e:order xmlns:e=\"urn:evil\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:schemaLocation=\"urn:evil file://" +
             evil + "\"><x/></e:order>"},
        {"xsi:schemaLocation to http",
         "<e:order xmlns:e=\"urn:evil\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:schemaLocation=\"urn:evil " +
             listener_.url("evil.xsd") + "\"><x/></e:order>"},
        {"xsi:noNamespaceSchemaLocation to http",
         "<order xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:noNamespaceSchemaLocation=\"" +
             listener_.url("n.xsd") + "\"><id>1</id></order>"},
        {"external entity in the instance",
         "<!DOCTYPE order [<!ENTITY x SYSTEM \"" + listener_.url("x") + "\">]><order kind=\"&x;\"/>"},
        {"external DTD in the instance",
         "<!DOCTYPE order SYSTEM \"" + listener_.url("o.dtd") + "\"><order/>"},
    };
    for (const Case& c : cases) {
        bool valid = true;
        try {
            valid = validate(c.document, schema("order.xsd"));
        } catch (const Exception& e) {
            valid = false;
            EXPECT_EQ(e.code().value(), 8) << c.name;
        }
        EXPECT_FALSE(valid) << c.name;
        EXPECT_FALSE(listener_.wasContacted()) << c.name;
    }
}

TEST_F(SchemaValidatorTest, HostileImportsInSchemasAreRefused) {
    const std::string outside =
        write("../" + dir_.path().filename().string() + "-outside.xsd", kPermissiveSchema);
    struct Case {
        const char* name;
        std::string location;
    } const cases[] = {
        {"http import", listener_.url("evil.xsd")},
        {"absolute path outside", outside},
        {"relative escape", "../" + fs::path(outside).filename().string()},
        {"file URL outside", "file://" + outside},
    };
    for (const Case& c : cases) {
        const std::string main =
            write("hostile/main.xsd",
                  "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:e=\"urn:evil\">"
                  "<xs:import namespace=\"urn:evil\" schemaLocation=\"" +
                      c.location +
                      "\"/>"
                      "<xs:element name=\"wrap\"><xs:complexType><xs:sequence><xs:element ref=\"e:order\"/>"
                      "</xs:sequence></xs:complexType></xs:element></xs:schema>");
        EXPECT_FALSE(validate("<wrap><e:order xmlns:e=\"urn:evil\"/></wrap>", main)) << c.name;
        EXPECT_FALSE(listener_.wasContacted()) << c.name;
    }
    fs::remove(outside);
}

// The same verdicts as libxml2's validator on a table of documents.
// No tree is built, but elements still nest and, with a reader that admits
// an internal subset (one that does not reuse cached grammars), entities
// still expand while the document is read: the parser's bounds hold here too.
TEST_F(SchemaValidatorTest, HostileDocumentsHitTheParsersBounds) {
    auto* reader =
        xercesc::XMLReaderFactory::createXMLReader(xercesc::XMLPlatformUtils::fgMemoryManager, nullptr);
    SchemaValidator::setFeatures(reader);
    reader->setFeature(xercesc::XMLUni::fgXercesCacheGrammarFromParse, false);
    reader->setFeature(xercesc::XMLUni::fgXercesUseCachedGrammarInParse, false);
    SchemaValidator validator(reader);
    const std::pair<std::string, const char*> cases[] = {
        {testing::quadratic(20000, 2000, false), "entity references expand"},
        {testing::quadratic(20000, 2000, true), "entity references expand"},
        {testing::nested(100000), "nested deeper"},
        {testing::elementsEntity(3000, 3000), "entity references expand"},
        {testing::parameterLaughs(7), "parameter entity 'l0' refused"},
        {testing::attributeDefaults(13000, 4000), "attribute list declared after"},
    };
    for (const auto& [document, detail] : cases) {
        for (SchemaValidator* v : {validator_.get(), &validator}) {
            try {
                // The default reader refuses the internal subset itself.
                EXPECT_FALSE(
                    v->validate(document.data(), document.size(), schema("order.xsd"), std::nullopt));
                EXPECT_EQ(v, validator_.get()) << detail;
            } catch (const Exception& e) {
                EXPECT_EQ(e.code(), std::error_code(Error::ValidationFailed));
                EXPECT_THAT(e.what(), HasSubstr(detail));
            }
        }
    }
    // Entities within the bounds still expand, and each document starts its
    // count afresh.
    const std::string small =
        "<!DOCTYPE order [<!ENTITY n \"1\">]><order kind=\"a\"><id>&n;</id><qty>2</qty></order>";
    validator.validate(small.data(), small.size(), schema("order.xsd"), std::nullopt);
    EXPECT_THAT(validator.fatalErrors(), IsEmpty());
}

TEST_F(SchemaValidatorTest, VerdictsAgreeWithXmllint) {
    const char* const documents[] = {
        "<order kind=\"a\"><id>1</id><qty>2</qty></order>",
        "<order kind=\"a\"><id>1</id><qty>2</qty><note>x</note></order>",
        "<order><id>1</id><qty>2</qty></order>",
        "<order kind=\"a\"><qty>2</qty><id>1</id></order>",
        "<order kind=\"a\"><id>-5</id><qty>-2</qty></order>",
        "<order kind=\"a\"><id>1</id><qty>2</qty><extra/></order>",
        "<other/>",
    };
    int index = 0;
    for (const char* document : documents) {
        const std::string file = write("doc" + std::to_string(index++) + ".xml", document);
        const int status =
            orvo::testing::runPeer({"xmllint", "--noout", "--schema", schema("order.xsd"), file}).exitCode;
        EXPECT_EQ(validate(document, schema("order.xsd")), status == 0) << document;
    }
}

}  // namespace
}  // namespace nuvex::orvo::xml
