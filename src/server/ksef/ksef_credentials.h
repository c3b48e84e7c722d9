// server/ksef/ksef_credentials.h
//
// The process's credential store of local KSeF certificates: the desktop's
// (the Secret Service when one answers, else sealed files in
// "{data folder}/ksef-certificates"), made once on first use. Tests put an
// in-memory store in its place.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/credential_store.h"

namespace kx::ksef {

// Made on the first call from `data_dir`; later calls give the same store.
CredentialStore& ksef_credential_store(const std::filesystem::path& data_dir);

// Replaces the process's store (tests); null forgets it, so that the next
// call makes the desktop's again.
void set_ksef_credential_store(std::shared_ptr<CredentialStore> store);

}  // namespace kx::ksef
