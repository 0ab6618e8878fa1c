// SPDX-License-Identifier: GPL-2.0-only
// Runs a fuzz target once on every input of the corpus directories given, in a
// fixed order and without libFuzzer: the regular test suite replays the seed
// corpora this way, so that an input that once broke a target stays a test.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    // Read first: a target may change the current directory when it starts.
    std::vector<QByteArray> inputs;
    for (int i = 1; i < argc; ++i) {
        const QDir corpus(QString::fromLocal8Bit(argv[i]));
        for (const QString& name : corpus.entryList(QDir::Files, QDir::Name)) {
            QFile input(corpus.filePath(name));
            if (!input.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(input.fileName()));
                return 1;
            }
            inputs.push_back(input.readAll());
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs in the corpus directories given\n");
        return 1;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    for (const QByteArray& input : inputs)
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
