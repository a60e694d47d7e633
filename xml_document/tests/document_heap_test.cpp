// The documents' heap hands out each slot to one block at a time, keeps at
// most its slots, and gives every slot back when the document goes.
#include "document_heap.h"

#include "xml_document/document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace nuvex::orvo::xml {
namespace {

TEST(DocumentHeapTest, SlotsServeBlocksUpToTheirNumberAndAreReused) {
    DocumentHeap heap;
    std::vector<void*> blocks;
    std::set<void*> distinct;
    for (std::size_t i = 0; i < DocumentHeap::kSlots + 3; ++i) {
        void* block = heap.allocate(DocumentHeap::kBlock);
        std::memset(block, static_cast<int>(i), DocumentHeap::kBlock);
        blocks.push_back(block);
        distinct.insert(block);
    }
    EXPECT_EQ(distinct.size(), blocks.size());
    EXPECT_EQ(heap.slotsInUse(), DocumentHeap::kSlots);
    // Each block kept what was written to it.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char*>(blocks[i])[DocumentHeap::kBlock - 1],
                  static_cast<unsigned char>(i));
    // A slot given back is the next one handed out; other sizes never take one.
    heap.deallocate(blocks[5]);
    EXPECT_EQ(heap.slotsInUse(), DocumentHeap::kSlots - 1);
    void* small = heap.allocate(64);
    void* other = heap.allocate(DocumentHeap::kBlock / 2);
    EXPECT_EQ(heap.slotsInUse(), DocumentHeap::kSlots - 1);
    EXPECT_EQ(heap.allocate(DocumentHeap::kBlock), blocks[5]);
    heap.deallocate(small);
    heap.deallocate(other);
    for (void* block : blocks) heap.deallocate(block);
    EXPECT_EQ(heap.slotsInUse(), 0u);
}

// About `bytes` of small elements: a tree of about ten times that.
std::string manyElements(std::size_t bytes, int seed) {
    std::string text = "<r>";
    for (int i = 0; text.size() < bytes; ++i)
        text += "<e n=\"" + std::to_string(i * seed) + "\">t" + std::to_string(seed) + "</e>";
    return text + "</r>";
}

TEST(DocumentHeapTest, AReleasedDocumentGivesItsSlotsBack) {
    const std::size_t before = documentHeap().slotsInUse();
    const std::string text = manyElements(4 << 20, 1);
    {
        auto document = std::make_shared<Document>(text.data(), text.size());
        // Its tree is far larger than the slots.
        EXPECT_EQ(documentHeap().slotsInUse(), DocumentHeap::kSlots);
        const std::vector<char> printed = document->toBytes(kEncodingUtf8, false);
        EXPECT_NE(std::string(printed.begin(), printed.end()).find(text), std::string::npos);
    }
    EXPECT_EQ(documentHeap().slotsInUse(), before);
}

// Documents parsed on several threads at once share the slots, never a
// block: each tree prints as its own text.
TEST(DocumentHeapTest, DocumentsOnSeveralThreadsNeverShareABlock) {
    const std::size_t before = documentHeap().slotsInUse();
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &mismatches] {
            const std::string text = manyElements(600 << 10, t + 2);
            for (int round = 0; round < 6; ++round) {
                auto document = std::make_shared<Document>(text.data(), text.size());
                const std::vector<char> printed = document->toBytes(kEncodingUtf8, false);
                if (std::string(printed.begin(), printed.end()).find(text) == std::string::npos)
                    ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << t;
    EXPECT_EQ(documentHeap().slotsInUse(), before);
}

}  // namespace
}  // namespace nuvex::orvo::xml
