#pragma once

#include <QString>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

// The goals of one bench run: each goal is told beside its figure as met or MISSED, and a
// missed goal makes the run fail (exit code 1), so that a script or a person running the
// benches three times sees a slow spell of the code and not only of the figures.
class BenchGoals
{
public:
    explicit BenchGoals(QTextStream &out) : out(out) { }

    // Tells the goal and whether it holds; returns met.
    bool expect(bool met, const QString &goal)
    {
        // Benches that also write with printf: what they wrote comes first.
        std::fflush(stdout);
        out << (met ? "goal met:    " : "GOAL MISSED: ") << goal << "\n";
        out.flush();
        if (!met)
            ++missed;
        return met;
    }
    int missedCount() const { return missed; }
    // 0 when every goal held, 1 otherwise.
    int exitCode() const { return missed == 0 ? 0 : 1; }

private:
    QTextStream &out;
    int missed = 0;
};

// The median of the rounds' figures (the mean of the middle two of an even count), 0 for none.
template<typename T> double benchMedian(std::vector<T> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? double(values[n / 2]) : (double(values[n / 2 - 1]) + double(values[n / 2])) / 2;
}
