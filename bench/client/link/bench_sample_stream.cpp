// Intake of the sampling link: the largest sample message (12 CPUs, 144 frame
// times, 64 zones) cut into chunks of different sizes. Items are messages;
// bytes per second staying flat across chunk sizes and batch lengths shows
// the cost is linear in the bytes received.
#include "samplestream.h"
#include "support/samplemessages.h"

#include <benchmark/benchmark.h>

#include <QList>

namespace {

QList<QByteArray> chunks(int messages, int chunkSize)
{
    QByteArray stream;
    for (int i = 0; i < messages; ++i)
        stream += samplemessages::largest(QStringLiteral("2024-01-31_12:34:%1").arg(i % 60, 2, 10, QChar('0')));
    return samplemessages::chunked(stream, chunkSize > 0 ? chunkSize : stream.size());
}

// Arguments: messages per batch, chunk size in bytes (0 = each batch whole).
void sampleIntake(benchmark::State &state)
{
    const int messages = int(state.range(0));
    const QList<QByteArray> input = chunks(messages, int(state.range(1)));
    qint64 bytes = 0;
    for (const QByteArray &chunk : input)
        bytes += chunk.size();

    SampleStream stream;
    int received = 0;
    const SampleStream::Sink sink = [&received](UTIL_DATA_TOTAL &record) {
        benchmark::DoNotOptimize(record.fps);
        ++received;
    };
    for (auto _ : state) {
        for (const QByteArray &chunk : input)
            stream.feed(chunk, sink);
    }
    if (received != messages * int(state.iterations()))
        state.SkipWithError("messages lost");
    state.SetItemsProcessed(state.iterations() * messages);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["us_per_message"] =
        benchmark::Counter(double(state.iterations() * messages),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["message_bytes"] = double(bytes) / messages;
}

} // namespace

BENCHMARK(sampleIntake)
    ->ArgNames({"messages", "chunk"})
    ->Args({1, 0})
    ->Args({1, 64})
    ->Args({1, 1})
    ->Args({10, 0})
    ->Args({10, 64})
    ->Args({10, 1})
    ->Args({100, 0})
    ->Args({100, 64})
    ->Args({100, 1})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
