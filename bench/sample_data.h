// Sample contents for the archive benchmarks: document-like text with
// Cyrillic words and numbers, fixed-layout records and random bytes, drawn
// from one seeded generator so that every run packs the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

namespace nuvex::orvo::bench {

class SampleData {
public:
    std::uint32_t next() { return random_(); }

    std::string text(std::size_t size) {
        static const char* const kWords[] = {
            "<Document id=\"",
            "\">",
            "</Document>\n",
            "договор ",
            "поставки ",
            "signature ",
            "value=\"",
            "\"/>",
            "ИНН ",
            "ОГРН ",
            "заявление ",
            "о предоставлении ",
            "услуги ",
            "2024-03-15T10:22:31 ",
            "payment ",
            "сумма ",
            "руб. ",
            "\n  <Item>",
            "</Item>",
            "Москва, ул. Тверская, д. ",
        };
        std::string out;
        out.reserve(size + 64);
        while (out.size() < size) {
            out += kWords[random_() % std::size(kWords)];
            if (random_() % 4 == 0) out += std::to_string(random_() % 100000);
        }
        out.resize(size);
        return out;
    }

    std::string randomBytes(std::size_t size) {
        std::string out(size, '\0');
        for (std::size_t i = 0; i + 4 <= size; i += 4) {
            const std::uint32_t v = random_();
            std::memcpy(out.data() + i, &v, 4);
        }
        return out;
    }

    // Fixed-layout records with a few varying fields, as in databases and
    // office files: deflate halves them or better.
    std::string records(std::size_t size) {
        std::string out;
        out.reserve(size + 64);
        while (out.size() < size) {
            char record[64] = {};
            const std::uint32_t id = static_cast<std::uint32_t>(out.size() / 64);
            const std::uint32_t amount = random_() % 1000000;
            std::memcpy(record, &id, 4);
            std::memcpy(record + 8, &amount, 4);
            std::snprintf(record + 16, 32, "ROW%08u", static_cast<unsigned>(random_() % 5000));
            out.append(record, sizeof record);
        }
        out.resize(size);
        return out;
    }

private:
    std::mt19937 random_{20240315};
};

}  // namespace nuvex::orvo::bench
