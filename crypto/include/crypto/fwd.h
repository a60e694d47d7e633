// The pointer types of the crypto library's objects.
#pragma once

#include "crypto/crtp.h"

#include <functional>
#include <memory>

namespace nuvex::orvo::crypto {

template <class Impl>
class BaseProvider;
template <class Impl>
class BaseCert;
template <class Impl>
class BasePrivateKey;
template <class Impl>
class BaseHashBuilder;
class CapiProvider;
class CapiCert;
class CapiPrivateKey;
class CapiHashBuilder;

using ProviderPtr = std::shared_ptr<BaseProvider<CapiProvider>>;
using CertPtr = std::shared_ptr<BaseCert<CapiCert>>;
using PrivateKeyPtr = crtp::UniquePtr<BasePrivateKey<CapiPrivateKey>>;
// What workflow actions get keys from: a newly owned key on every call.
using PrivateKeyFactory = std::function<PrivateKeyPtr()>;

}  // namespace nuvex::orvo::crypto
