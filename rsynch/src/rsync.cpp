#include "rsynch/rsync.h"

#include "utils/exception.h"

#include <cstring>
#include <librsync.h>
#include <memory>
#include <vector>

namespace nuvex::orvo::rsync {

namespace {

const ErrorTable kTable = {
    {1, "failed to open file"},           {2, "failed to sign"},
    {3, "failed to load signature"},      {4, "failed to build hash table"},
    {5, "failed to generate delta file"}, {6, "failed to apply patch"},
};

constexpr std::size_t kBufferSize = 4096;
constexpr std::size_t kBlockLength = 2048;
constexpr std::size_t kStrongLength = 8;

struct JobDeleter {
    void operator()(rs_job_t* job) const { rs_job_free(job); }
};
using JobPtr = std::unique_ptr<rs_job_t, JobDeleter>;

struct SignatureDeleter {
    void operator()(rs_signature_t* sig) const { rs_free_sumset(sig); }
};

// Feeds `input` through `job` into `output` until the job is done; any other
// result than done or blocked throws `code` with `detail`. `output` may be
// null for jobs that produce nothing (loading a signature).
void runJob(rs_job_t* job, std::istream& input, std::ostream* output, Error code, const char* detail,
            const char* function) {
    std::vector<char> in(kBufferSize);
    std::vector<char> out(kBufferSize);
    rs_buffers_t buffers{};
    buffers.next_in = in.data();
    buffers.avail_in = 0;
    buffers.eof_in = 0;
    buffers.next_out = out.data();
    buffers.avail_out = kBufferSize;
    std::streambuf* source = input.rdbuf();
    for (;;) {
        if (!buffers.eof_in && buffers.avail_in < kBufferSize) {
            std::streamsize got =
                source ? source->sgetn(in.data() + buffers.avail_in,
                                       static_cast<std::streamsize>(kBufferSize - buffers.avail_in))
                       : 0;
            if (got <= 0) {
                buffers.eof_in = 1;
            } else {
                buffers.avail_in += static_cast<std::size_t>(got);
            }
        }
        rs_result result = rs_job_iter(job, &buffers);
        if (result != RS_DONE && result != RS_BLOCKED) {
            ::boost::throw_exception(Exception(code) << SpecificErrorMessage(detail),
                                     ::boost::source_location(__FILE__, __LINE__, function));
        }
        if (buffers.avail_in > 0 && buffers.next_in != in.data())
            std::memmove(in.data(), buffers.next_in, buffers.avail_in);
        buffers.next_in = in.data();
        if (buffers.avail_out < kBufferSize) {
            std::size_t produced = kBufferSize - buffers.avail_out;
            if (output) output->write(out.data(), static_cast<std::streamsize>(produced));
            buffers.next_out = out.data();
            buffers.avail_out = kBufferSize;
        }
        if (result == RS_DONE) {
            if (output) output->flush();
            return;
        }
    }
}

// librsync asks for `*length` bytes of the basis at `position`. A short
// read reports what it got, so the patch goes on only with real basis bytes;
// nothing at all past the end fails the step.
rs_result copyFromBasis(void* opaque, rs_long_t position, std::size_t* length, void** buffer) {
    auto* basis = static_cast<std::istream*>(opaque);
    try {
        std::streambuf* sb = basis->rdbuf();
        if (!sb || position < 0) {
            *length = 0;
            return RS_IO_ERROR;
        }
        auto at = sb->pubseekpos(static_cast<std::streamoff>(position), std::ios_base::in);
        if (at == std::streampos(std::streamoff(-1))) {
            *length = 0;
            return RS_IO_ERROR;
        }
        std::streamsize got = sb->sgetn(static_cast<char*>(*buffer), static_cast<std::streamsize>(*length));
        if (got <= 0) {
            *length = 0;
            return RS_INPUT_ENDED;
        }
        *length = static_cast<std::size_t>(got);
        return RS_DONE;
    } catch (...) {
        *length = 0;
        return RS_IO_ERROR;
    }
}

}  // namespace

ORVO_DEFINE_ERROR_CATEGORY(Error, "rsync", kTable)

void sign(std::istream& input, std::ostream& signature) {
    JobPtr job(rs_sig_begin(kBlockLength, kStrongLength, RS_BLAKE2_SIG_MAGIC));
    if (!job) ORVO_THROW(Exception(Error::Sign) << SpecificErrorMessage("failed to sign buffer"));
    runJob(job.get(), input, &signature, Error::Sign, "failed to sign buffer", "sign");
}

void delta(std::istream& signature, std::istream& target, std::ostream& output) {
    rs_signature_t* loaded = nullptr;
    std::unique_ptr<rs_signature_t, SignatureDeleter> sums;
    {
        JobPtr load(rs_loadsig_begin(&loaded));
        try {
            runJob(load.get(), signature, nullptr, Error::LoadSignature, "rs_job_iter failed", "delta");
        } catch (...) {
            if (loaded) rs_free_sumset(loaded);
            throw;
        }
        sums.reset(loaded);
    }
    if (rs_build_hash_table(sums.get()) != RS_DONE)
        ORVO_THROW(Exception(Error::BuildHashTable) << SpecificErrorMessage("rs_build_hash_table failed"));
    JobPtr job(rs_delta_begin(sums.get()));
    runJob(job.get(), target, &output, Error::Delta, "rs_job_iter failed", "delta");
}

void applyPatch(std::istream& delta, std::istream& basis, std::ostream& output) {
    JobPtr job(rs_patch_begin(&copyFromBasis, &basis));
    runJob(job.get(), delta, &output, Error::Patch, "rs_job_iter failed", "applyPatch");
}

}  // namespace nuvex::orvo::rsync
