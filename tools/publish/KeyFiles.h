// SPDX-License-Identifier: GPL-2.0-only
#pragma once

#include "launcher/release/PublicKey.h"
#include "launcher/release/SigningKey.h"

#include <QString>

namespace Publish {

// The private key in a PEM file. Throws PublishError naming the file and why
// it holds no Ed25519 private key.
Launcher::SigningKey readSigningKey(const QString& path);

// The public key in a PEM file, which may also be the private key's file.
Launcher::PublicKey readPublicKey(const QString& path);

// Writes a new key pair: the private key readable by its owner alone (mode
// 0600 from the moment the file exists), the public key readable by all. Both
// files are written completely under temporary names first; an existing file
// is never replaced. Throws PublishError.
void writeKeyPair(const Launcher::SigningKey& key, const QString& privatePath, const QString& publicPath);

} // namespace Publish
