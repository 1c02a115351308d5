// Figures for the settings store: the console saves and loads about 200 values at a time
// (the SETUP section with its 123 write cells). Every write goes to the file at once, so the
// figures show what a save costs when nothing changed and when every value changed.

#include "support/uReg.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int SettingsCount = 200;
const QString Section = QStringLiteral("SETUP");

// The store lives below XDG_CONFIG_HOME; the figures use a fresh folder of their own.
class TBenchConfigHome
{
public:
    TBenchConfigHome() { qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit()); }

private:
    QTemporaryDir m_dir;
};

void SaveSettings(TReg& reg, int round)
{
    reg.Open();
    for (int i = 0; i < SettingsCount; ++i)
        reg.WriteInteger(Section, QStringLiteral("REGWRITE_DATA%1").arg(i), i + round);
    reg.Close();
}

void SaveUnchangedSettings(benchmark::State& state)
{
    TBenchConfigHome home;
    TReg reg;
    reg.SetPath(QStringLiteral("SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE"));
    SaveSettings(reg, 0);
    for (auto _ : state)
        SaveSettings(reg, 0);
    state.SetItemsProcessed(state.iterations() * SettingsCount);
}
BENCHMARK(SaveUnchangedSettings)->Unit(benchmark::kMillisecond);

void SaveChangedSettings(benchmark::State& state)
{
    TBenchConfigHome home;
    TReg reg;
    reg.SetPath(QStringLiteral("SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE"));
    int round = 0;
    for (auto _ : state)
        SaveSettings(reg, ++round);
    state.SetItemsProcessed(state.iterations() * SettingsCount);
}
BENCHMARK(SaveChangedSettings)->Unit(benchmark::kMillisecond);

void LoadSettings(benchmark::State& state)
{
    TBenchConfigHome home;
    TReg reg;
    reg.SetPath(QStringLiteral("SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE"));
    SaveSettings(reg, 0);
    for (auto _ : state) {
        reg.Open();
        for (int i = 0; i < SettingsCount; ++i)
            benchmark::DoNotOptimize(reg.ReadInteger(Section, QStringLiteral("REGWRITE_DATA%1").arg(i), 0, 0, 65535));
        reg.Close();
    }
    state.SetItemsProcessed(state.iterations() * SettingsCount);
}
BENCHMARK(LoadSettings)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
