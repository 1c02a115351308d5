// Figures for the hot shared routines: the checksums over a full-size frame and the number
// text routines over what users typically type into the edits.

#include "support/QmsShared.h"

#include <benchmark/benchmark.h>

namespace {

// Times the Crc16 and Lrc checksums over one fixed 256-byte frame, and NormalizeNumberText and
// FormatNumberText over twelve sample edit texts. Each benchmark builds its input outside the
// timed loop and passes results through DoNotOptimize so the calls are not dropped.
TQmsBuffer FrameOf256Bytes()
{
    TQmsBuffer frame;
    // The cast wraps i * 7 + 3 modulo 256 (i = 37 gives 262, stored as 6), so the bytes vary
    // across the whole frame.
    for (int i = 0; i < 256; ++i)
        AppendByte(frame, static_cast<quint8>(i * 7 + 3));
    return frame;
}

const QString typicalEdits[] = {
    "1", "247", "0x1F", "1Ah", "$FF", "40001", "9600", "65535", "  100 ", "12.5", "xyz", "FFFFh",
};

void Crc16Over256Bytes(benchmark::State& state)
{
    const TQmsBuffer frame = FrameOf256Bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc16(frame, 0, 0));
    // Iterations times 256 bytes lets the report show throughput in bytes per second.
    state.SetBytesProcessed(state.iterations() * frame.size());
}
BENCHMARK(Crc16Over256Bytes);

void LrcOver256Bytes(benchmark::State& state)
{
    const TQmsBuffer frame = FrameOf256Bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(Lrc(frame, 0, 0));
    state.SetBytesProcessed(state.iterations() * frame.size());
}
BENCHMARK(LrcOver256Bytes);

void NormalizeTypicalEdits(benchmark::State& state)
{
    for (auto _ : state)
        for (const QString& text : typicalEdits)
            benchmark::DoNotOptimize(NormalizeNumberText(text));
    // std::size gives 12, so each iteration counts every sample text once.
    state.SetItemsProcessed(state.iterations() * std::size(typicalEdits));
}
BENCHMARK(NormalizeTypicalEdits);

void FormatTypicalEdits(benchmark::State& state)
{
    for (auto _ : state)
        for (const QString& text : typicalEdits)
            benchmark::DoNotOptimize(FormatNumberText(text, 0, 65535, 1, 0));
    state.SetItemsProcessed(state.iterations() * std::size(typicalEdits));
}
BENCHMARK(FormatTypicalEdits);

} // namespace

BENCHMARK_MAIN();
