// softcsp: puts keys and certificates where the software provider finds
// them. PINs and passwords are read from files or standard input, never
// from the command line, where other users of the machine could see them.

#include "softcsp/certificate.h"
#include "softcsp/containers.h"
#include "softcsp/providers.h"
#include "softcsp/root.h"
#include "softcsp/store.h"
#include "utils/exception.h"
#include "utils/module_info.h"
#include "utils/system_category.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace nuvex::orvo;
using namespace nuvex::orvo::softcsp;

// Printed to standard output for a help request and to standard error after a usage error. The
// tests rely on its opening words.
const char* const kUsage =
    "usage: softcsp [--root FOLDER] COMMAND\n"
    "       softcsp -h | --help\n"
    "       softcsp --version\n"
    "\n"
    "  import NAME --cert FILE --key FILE [options]   new key container from PEM or DER\n"
    "  import NAME --pkcs12 FILE [options]            new key container from PKCS#12\n"
    "      --pin-file FILE|-       the container's PIN (first line); or --no-pin\n"
    "      --password-file FILE|-  password of an encrypted key or of the PKCS#12 file\n"
    "      --provider NAME --type N --key-spec 1|2   (default: first provider, 1)\n"
    "  containers                                     list key containers\n"
    "  remove NAME                                    delete a key container and its key\n"
    "  store add STORE FILE...                        add certificates and CRLs (PEM or DER)\n"
    "  store list STORE                               list a store\n"
    "  providers                                      show the provider table\n"
    "  providers add TYPE NAME                        install a provider row\n"
    "  providers remove NAME                          remove a provider row\n"
    "\n"
    "The root folder is --root, else $SOFTCSP_ROOT, else the all-users data folder.\n"
    "A PIN is never empty: a container without PIN is made with --no-pin.\n";

// The command line itself is at fault. main answers it with the usage text and status 2, and has
// to catch it before std::exception, from which it derives.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Text that is wiped when it goes.
struct Secret {
    std::string text;
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about
    // to die. The destructor also runs when an exception leaves the command.
    ~Secret() { OPENSSL_cleanse(text.data(), text.size()); }
};

// Reads in binary mode, so that DER arrives unchanged. An empty file is no error and gives an
// empty vector.
std::vector<char> readInput(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first line of a file, or of standard input for "-" (without echo on
// a terminal).
void readSecret(const std::string& source, const char* prompt, std::string& out) {
    if (source != "-") {
        std::ifstream in(source, std::ios::binary);
        if (!in) throw std::runtime_error(std::string("cannot read ") + source);
        std::getline(in, out);
    } else {
        // Prompting and switching off the echo make sense only on a terminal; with a pipe the line
        // is simply read and nothing is printed.
        bool tty = ::isatty(STDIN_FILENO);
        termios old{};
        if (tty) {
            std::cerr << prompt << ": " << std::flush;
            ::tcgetattr(STDIN_FILENO, &old);
            // The changed settings go into a copy, because old is needed as it was to restore the
            // terminal after the line is read.
            termios quiet = old;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
        std::getline(std::cin, out);
        if (tty) {
            ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
            // The Enter key of the user was not echoed either, so the line is ended here.
            std::cerr << "\n";
        }
    }
    // getline drops only the line feed. A file with Windows line ends would otherwise turn the PIN
    // 42 into 42 plus a carriage return.
    if (!out.empty() && out.back() == '\r') out.pop_back();
}

// Accepts plain decimal digits that fill the whole text. For "80x" the conversion stops at the x
// and the end check fails; an empty text, a sign, a leading space or a value too large for
// unsigned is refused as well.
unsigned parseNumber(const std::string& text, const char* what) {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || p != text.data() + text.size())
        throw UsageError(std::string("not a number for ") + what + ": " + text);
    return value;
}

// The SHA-1 of the whole DER in upper-case hexadecimal, the customary thumbprint by which a listed
// item can be compared with what other programs show.
std::string sha1Hex(const std::vector<char>& der) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(der.data()), der.size(), digest);
    char text[2 * SHA_DIGEST_LENGTH + 1];
    // Each call writes two digits and a terminator, which the next call overwrites. The last
    // terminator lands at index 40, the final element of the 41.
    for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) std::snprintf(text + 2 * i, 3, "%02X", digest[i]);
    return text;
}

// Has no fallback of its own: an exception from decoding ends the command, while crlIssuerOf
// answers with a question mark.
std::string subjectOf(const std::vector<char>& der) {
    auto cert = CertContext::create(der.data(), der.size());
    return nameToX500String(cert->info().subject.data(), cert->info().subject.size());
}

// A folder the tool must read whole: the provider skips what it cannot
// read, and a list that leaves out the keys of another user would pass for
// an empty one. The folder itself and each entry (one level down for
// folders) must be readable.
void ensureReadable(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    // Always throws. The wording is fixed to EACCES and does not depend on errno, so each check
    // below leads to the same message.
    auto refuse = [](const fs::path& path) {
        throw std::runtime_error(
            path.string() + ": " + std::strerror(EACCES) +
            " (the folder belongs to another user: run softcsp as that user, for example "
            "with sudo -u)");
    };
    std::error_code ec;
    // A folder that is not there passes: a new root has no containers folder yet, and the caller
    // then reports an empty list.
    if (!fs::is_directory(folder, ec)) return;
    // Listing a folder takes read permission, and reaching its entries takes execute permission as
    // well.
    if (::access(folder.c_str(), R_OK | X_OK) != 0) refuse(folder);
    // The iterators report through ec instead of throwing. An error ends the loop early and is
    // picked up after it, so a listing that broke off does not count as complete.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const bool isFolder = it->is_directory(ec);
        if (::access(it->path().c_str(), isFolder ? R_OK | X_OK : R_OK) != 0) refuse(it->path());
        if (!isFolder) continue;
        // Goes one level down and no further: a folder found here is tested for reading but not
        // entered.
        for (fs::directory_iterator inner(it->path(), ec), innerEnd; !ec && inner != innerEnd;
             inner.increment(ec))
            if (::access(inner->path().c_str(), R_OK) != 0) refuse(inner->path());
    }
    if (ec) refuse(folder);
}

// The root folder, which the read-only commands need to exist.
std::filesystem::path existingRoot() {
    auto root = rootFolder();
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec))
        throw std::runtime_error("the root folder " + root.string() + " does not exist");
    // Here access has just been denied, so ensureReadable stops at its own first test of the
    // folder. It is called for its message, not to walk through the root.
    if (::access(root.c_str(), R_OK | X_OK) != 0) ensureReadable(root);
    return root;
}

std::string crlIssuerOf(const std::vector<char>& der) {
    // d2i_X509_CRL moves the pointer it is given past what it has read, hence a separate variable.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
    if (!crl) {
        ERR_clear_error();  // not to turn up in a later message
        return "?";
    }
    unsigned char* name = nullptr;
    // With name null, i2d_X509_NAME allocates the buffer itself, and it must be released with
    // OPENSSL_free. The issuer is still owned by the CRL, so the CRL is freed only after the name
    // has been encoded. An error leaves a length that is not positive, and the text becomes a
    // question mark.
    int length = i2d_X509_NAME(X509_CRL_get_issuer(crl), &name);
    std::string text = length > 0 ? nameToX500String(name, static_cast<std::size_t>(length)) : "?";
    OPENSSL_free(name);
    X509_CRL_free(crl);
    return text;
}

// Works in stages: gather the options and read the named key and certificate files, check that
// they fit together, read the secrets, then import. The checks come before the secrets so that
// nobody is asked for a password for a request that is refused anyway.
int importCommand(const std::vector<std::string>& args) {
    if (args.empty()) throw UsageError("import needs a container name");
    ContainerImport request;
    request.name = args[0];
    // These hold where a secret comes from, a path or "-" for standard input, and not the secret
    // itself.
    std::string pinFile, passwordFile;
    bool noPin = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--no-pin") {
            noPin = true;
            continue;
        }
        static const char* const kValued[] = {"--cert",          "--key",      "--pkcs12", "--pin-file",
                                              "--password-file", "--provider", "--type",   "--key-spec"};
        // Tested before the value is looked for, so that an unknown option in last place is called
        // unknown and not reported as lacking a value.
        if (std::find(std::begin(kValued), std::end(kValued), option) == std::end(kValued))
            throw UsageError("unknown option " + option);
        if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
        // Steps over the value, and the loop then moves on to the next option. Whatever follows a
        // valued option is taken as its value, even if it starts with a dash.
        const std::string& value = args[++i];
        if (option == "--cert")
            request.certificate = readInput(value);
        else if (option == "--key")
            request.privateKey = readInput(value);
        else if (option == "--pkcs12")
            request.pkcs12 = readInput(value);
        else if (option == "--pin-file")
            pinFile = value;
        else if (option == "--password-file")
            passwordFile = value;
        else if (option == "--provider")
            request.providerName = value;
        else if (option == "--type")
            request.providerType = parseNumber(value, "--type");
        else if (option == "--key-spec")
            request.keySpec = parseNumber(value, "--key-spec");
    }
    // Presence is judged by the bytes read, not by the option: an empty file counts as not given.
    bool fromPkcs12 = !request.pkcs12.empty();
    // The first line refuses both sources together and neither of them. With only --cert it
    // passes, as false differs from true, and the second line then catches the missing key.
    if (fromPkcs12 == (!request.certificate.empty() || !request.privateKey.empty()) ||
        (!fromPkcs12 && (request.certificate.empty() || request.privateKey.empty())))
        throw UsageError("give either --pkcs12, or --cert and --key");
    // Both sides are true when both options are given and both are false when neither is, so
    // equality means a wrong request.
    if (noPin == !pinFile.empty()) throw UsageError("give either --pin-file or --no-pin");
    if (pinFile == "-" && passwordFile == "-")
        throw UsageError("only one secret can come from standard input");

    Secret pin, password;
    // Without --password-file the password stays empty, and whether the key needs one turns out in
    // the import.
    if (!passwordFile.empty()) readSecret(passwordFile, "key password", password.text);
    if (!pinFile.empty()) {
        readSecret(pinFile, "container PIN", pin.text);
        // An empty file is a mistake far more often than a wish for no PIN.
        if (pin.text.empty())
            throw UsageError("the PIN from " + (pinFile == "-" ? std::string("standard input") : pinFile) +
                             " is empty (a container without PIN: --no-pin)");
    }
    // The request gets copies of its own, which Secret does not cover; the guard below wipes them.
    request.pin = pin.text;
    request.password = password.text;
    // Wipes the secrets and the private key material inside the request, also when importContainer
    // throws. It is declared after the request and so is destroyed first, while the buffers still
    // exist.
    struct WipeRequest {
        ContainerImport& r;
        ~WipeRequest() {
            OPENSSL_cleanse(r.pin.data(), r.pin.size());
            OPENSSL_cleanse(r.password.data(), r.password.size());
            OPENSSL_cleanse(r.privateKey.data(), r.privateKey.size());
            OPENSSL_cleanse(r.pkcs12.data(), r.pkcs12.size());
        }
    } wipe{request};

    auto info = importContainer(request);
    std::cout << "container \"" << info.name << "\" created for " << subjectOf(info.certificate) << "\n";
    return 0;
}

// Readability is checked before the provider lists anything, since it would skip a locked
// container without a word. Rows go to standard output and the remark about an empty list to
// standard error, so that a script reads only rows.
int containersCommand() {
    auto root = existingRoot();
    ensureReadable(root / "containers");
    auto containers = listContainers();
    if (containers.empty()) std::cerr << "softcsp: no key containers in " << root.string() << "\n";
    for (const auto& c : containers)
        std::cout << c.name << "\t" << c.providerType << "\t" << c.providerName << "\t" << c.keySpec << "\t"
                  << subjectOf(c.certificate) << "\n";
    return 0;
}

// Only list insists on an existing root and on readable folders; add goes straight to its files.
int storeCommand(const std::vector<std::string>& args) {
    if (args.size() < 2) throw UsageError("store needs add or list and a store name");
    const std::string& store = args[1];
    if (args[0] == "list") {
        if (args.size() != 2) throw UsageError("store list takes one store name");
        auto root = existingRoot();
        ensureReadable(root / "stores");
        // Without this test a mistyped store name would look the same as an empty store.
        if (!storeExists(store)) throw std::runtime_error("no store " + store + " in " + root.string());
        auto certificates = storeItems(store, StoreItem::Certificate);
        auto crls = storeItems(store, StoreItem::Crl);
        if (certificates.empty() && crls.empty()) std::cerr << "softcsp: store " << store << " is empty\n";
        for (const auto& der : certificates)
            std::cout << "certificate\t" << sha1Hex(der) << "\t" << subjectOf(der) << "\n";
        for (const auto& der : crls) std::cout << "crl\t" << sha1Hex(der) << "\t" << crlIssuerOf(der) << "\n";
        return 0;
    }
    if (args[0] != "add" || args.size() < 3) throw UsageError("store add needs a store name and files");
    // Every file is read and checked before the first item is written, and a
    // write that fails takes back what this run added: all files or none.
    std::vector<ParsedItem> items;
    for (std::size_t i = 2; i < args.size(); ++i) {
        try {
            for (auto& item : parseCertificatesAndCrls(readInput(args[i]))) items.push_back(std::move(item));
        } catch (Exception& e) {
            // Attaches the file name to the exception in flight. The catch is by reference and the
            // bare throw passes on the same object, so main finds the name there and prints it
            // before the text. Errors from readInput name their file already.
            e << SpecificErrorMessage(args[i]);
            throw;
        }
    }
    // Points into items, which must not grow or be reordered from here on.
    std::vector<const ParsedItem*> added;
    // Runs parallel to items, one entry for each, so that the report below can go by index.
    std::vector<bool> isNew;
    try {
        for (const auto& item : items) {
            // False means that the store held the item before, or that an earlier file of this run
            // brought it. Such an item is not noted in added, so a rollback does not delete what
            // was there before the run.
            bool fresh = addStoreItem(store, item.kind, item.der);
            if (fresh) added.push_back(&item);
            isNew.push_back(fresh);
        }
    } catch (...) {
        for (const auto* item : added) removeStoreItem(store, item->kind, item->der);
        throw;
    }
    // Reported only after the last write has succeeded, so a run that is taken back claims
    // nothing.
    for (std::size_t i = 0; i < items.size(); ++i)
        std::cout << (isNew[i] ? "added " : "already there ")
                  << (items[i].kind == StoreItem::Certificate ? "certificate " : "crl ")
                  << sha1Hex(items[i].der) << "\n";
    return 0;
}

// Edits work on the whole table: read the rows, change them in memory, write them all back. On a
// root without a table the rows read are the defaults, so the first edit stores those as well.
int providersCommand(const std::vector<std::string>& args) {
    auto rows = installedProviders();
    if (args.empty() || (args.size() == 1 && args[0] == "list")) {
        auto root = rootFolder();
        std::error_code ec;
        if (!std::filesystem::is_directory(root, ec))
            std::cerr << "softcsp: the root folder " << root.string()
                      << " does not exist; these are the default providers\n";
        for (const auto& row : rows) std::cout << row.type << "\t" << row.name << "\n";
        return 0;
    }
    if (args[0] == "add" && args.size() == 3) {
        // Only the number format is checked here; saveProviderTable decides whether the type is
        // acceptable.
        ProviderRow row{parseNumber(args[1], "the provider type"), args[2]};
        for (const auto& existing : rows)
            if (existing.name == row.name) throw UsageError("provider already installed: " + row.name);
        rows.push_back(row);
    } else if (args[0] == "remove" && args.size() == 2) {
        auto size = rows.size();
        std::erase_if(rows, [&](const ProviderRow& row) { return row.name == args[1]; });
        // An unchanged size means that no row had the name. Stopping here also keeps the table
        // from being rewritten for nothing.
        if (rows.size() == size) throw UsageError("no such provider: " + args[1]);
    } else {
        throw UsageError("providers takes list, add TYPE NAME or remove NAME");
    }
    saveProviderTable(rows);
    return 0;
}

bool isHelp(const std::string& arg) {
    return arg == "-h" || arg == "--help" || arg == "help";
}

int runCommand(std::vector<std::string> args) {
    // Recognised only as the first word. The folder is passed on through SOFTCSP_ROOT, replacing a
    // value already set there, so it has to be in place before a command asks for the root folder.
    if (!args.empty() && args[0] == "--root") {
        if (args.size() < 2) throw UsageError("--root needs a folder");
        ::setenv("SOFTCSP_ROOT", args[1].c_str(), 1);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) throw UsageError("no command");
    std::string command = args[0];
    args.erase(args.begin());
    // Help and version are handled before the test for a leading dash, which would otherwise call
    // -h and --version unknown options. Words after a help request are ignored.
    if (isHelp(command)) {
        std::cout << kUsage;
        return 0;
    }
    if (command == "--version") {
        if (!args.empty()) throw UsageError("--version takes no arguments");
        const auto info = ModuleInfoImpl::instance().moduleInfo({});
        std::cout << "softcsp " << (info.fileVersion ? toString(*info.fileVersion) : "unknown") << "\n";
        return 0;
    }
    if (command.starts_with("-")) throw UsageError("unknown option " + command);
    // Leftovers of OpenSSL's start-up are no part of any message.
    ERR_clear_error();
    if (command == "import") return importCommand(args);
    if (command == "containers") {
        if (!args.empty()) throw UsageError("containers takes no arguments");
        return containersCommand();
    }
    if (command == "remove") {
        if (args.size() != 1) throw UsageError("remove takes one container name");
        // Comes before the removal, so that a locked folder is reported as permission denied and a
        // missing root by its path, not as an unknown container.
        ensureReadable(existingRoot() / "containers");
        removeContainer(args[0]);
        std::cout << "container \"" << args[0] << "\" removed\n";
        return 0;
    }
    if (command == "store") return storeCommand(args);
    if (command == "providers") return providersCommand(args);
    throw UsageError("unknown command " + command);
}

// The text of a provider failure for a person: the provider's own texts are
// CryptoAPI's ("Keyset does not exist", a wrong password spoken of as a
// network password); the code follows in brackets for whoever needs it.
std::string plainText(const Exception& e) {
    // The same number can mean something else in another category, so the table applies to the
    // crypto category only.
    if (e.code().category() != cryptoCategory()) return e.what();
    namespace c = crypto_codes;
    static const std::map<int, const char*> kTexts = {
        {c::kInvalidPassword,
         "wrong or missing password: the key or PKCS#12 file does not open with it (--password-file)"},
        {c::kInvalidParameter, "invalid value"},
        {c::kBadData, "not a certificate, key, CRL or PKCS#12 file that can be read"},
        {c::kBadAlgorithm, "not a GOST key or algorithm"},
        {c::kBadPublicKey, "the key does not match"},
        {c::kKeysetExists, "a key container of that name exists already"},
        {c::kKeysetNotDefined, "no key container of that name"},
        {c::kKeysetEntryBad, "the key container is damaged"},
        {c::kPermission, "permission denied"},
        {c::kNotFound, "not found"},
        {c::kProviderNotInstalled, "no provider of that name is installed (softcsp providers)"},
        {c::kProvTypeNotDefined, "no provider of that type is installed (softcsp providers)"},
        {c::kProvTypeNoMatch, "the provider is installed with another type"},
        {c::kAsn1Corrupt, "damaged ASN.1 data"},
        {c::kAsn1Eod, "the data ends too early"},
        {c::kAsn1BadTag, "damaged ASN.1 data (unexpected tag)"},
        {c::kBadEncode, "damaged or unsupported encoding"},
        {c::kFail, "internal error"},
    };
    // A code without an entry keeps the provider's own text, so no failure goes without a message.
    const auto it = kTexts.find(e.code().value());
    return it != kTexts.end() ? it->second : e.what();
}

}  // namespace

// Turns the outcome into an exit status: 0 for success, 2 for a usage error, 1 for other failures.
// The handlers run from the special to the general, since the first one that fits is taken.
int main(int argc, char** argv) {
    try {
        return runCommand(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "softcsp: " << e.what() << "\n\n" << kUsage;
        return 2;
    } catch (const Exception& e) {
        std::cerr << "softcsp: ";
        // The line is put together as file, text, details and code, where file and details appear
        // only if the exception carries them. A failed remove, for example, has the container name
        // as its details and no file.
        if (const std::string* file = specificErrorMessage(e)) std::cerr << *file << ": ";
        std::cerr << plainText(e);
        if (const std::string* details = errorInfo<TagErrorDetails>(e)) std::cerr << " (" << *details << ")";
        char code[16];
        // The code is a signed int, and the cast prints its bits, as in 0x80090016. Ten characters
        // and the terminator fit into the 16.
        std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(e.code().value()));
        std::cerr << " [" << e.code().category().name() << " " << code << "]\n";
        return 1;
    } catch (const std::exception& e) {
        // Ends up here for plain errors such as a file that cannot be opened or a missing root,
        // which have no code to show.
        std::cerr << "softcsp: " << e.what() << "\n";
        return 1;
    }
}
