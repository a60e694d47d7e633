#include "document_heap.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <bit>
#include <new>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xml {

static_assert(DocumentHeap::kSlots == 64, "one bit of the free map per slot");

DocumentHeap::DocumentHeap() {
    // Address space only: a slot's pages are backed when first written.
    void* region = ::mmap(nullptr, kSlots * kBlock, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) return;
    region_ = static_cast<char*>(region);
    // Under AddressSanitizer a slot is readable only while it is handed
    // out, so a node read after its document was released is still caught.
    ASAN_POISON_MEMORY_REGION(region_, kSlots * kBlock);
}

DocumentHeap::~DocumentHeap() {
    if (region_ != nullptr) ::munmap(region_, kSlots * kBlock);
}

MemoryManager* DocumentHeap::getExceptionMemoryManager() {
    return XMLPlatformUtils::fgMemoryManager;
}

void* DocumentHeap::allocate(XMLSize_t size) {
    if (size == kBlock && region_ != nullptr) {
        std::uint64_t used = used_.load(std::memory_order_relaxed);
        while (used != ~std::uint64_t{0}) {
            // The lowest free slot: the same few stay resident.
            const int slot = std::countr_one(used);
            if (used_.compare_exchange_weak(used, used | (std::uint64_t{1} << slot),
                                            std::memory_order_acquire, std::memory_order_relaxed)) {
                char* const block = region_ + static_cast<std::size_t>(slot) * kBlock;
                ASAN_UNPOISON_MEMORY_REGION(block, kBlock);
                return block;
            }
        }
    }
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        // What Xerces' own manager throws.
        throw OutOfMemoryException();
    }
}

void DocumentHeap::deallocate(void* p) {
    char* const block = static_cast<char*>(p);
    if (region_ != nullptr && block >= region_ && block < region_ + kSlots * kBlock) {
        const std::size_t slot = static_cast<std::size_t>(block - region_) / kBlock;
        ASAN_POISON_MEMORY_REGION(region_ + slot * kBlock, kBlock);
        used_.fetch_and(~(std::uint64_t{1} << slot), std::memory_order_release);
        return;
    }
    ::operator delete(p);
}

std::size_t DocumentHeap::slotsInUse() const {
    return static_cast<std::size_t>(std::popcount(used_.load(std::memory_order_relaxed)));
}

DocumentHeap& documentHeap() {
    static DocumentHeap* const heap = new DocumentHeap;
    return *heap;
}

}  // namespace nuvex::orvo::xml
