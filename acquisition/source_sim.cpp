// A simulated receiver: quiet-sun level drifting slowly, a few counts of noise, now and then a burst.
// Driven by its own reading count and a seeded generator, so a seed always gives the same stream.
#include <algorithm>
#include <cmath>
#include <random>

#include "acquisition/source_registry.h"

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr double quiet_level = 110.0;
constexpr double drift_amplitude = 18.0;
constexpr double drift_period_readings = 36000.0; // five hours at the 500 ms start interval
constexpr double noise_counts = 2.0;
constexpr double burst_chance = 1.0 / 600.0;

class sim_source : public converter_source {
public:
    explicit sim_source(unsigned long seed) : random_(seed)
    {
        drift_phase_ = std::uniform_real_distribution<double>(0.0, two_pi)(random_);
    }

    int read() override
    {
        const double drift = drift_amplitude * std::sin(drift_phase_ + two_pi * static_cast<double>(readings_) / drift_period_readings);
        const double value = quiet_level + drift + burst() + noise_(random_);
        ++readings_;
        return std::clamp(static_cast<int>(std::lround(value)), 0, 255);
    }

private:
    // A burst rises over a few readings and decays over seconds to minutes.
    double burst()
    {
        if (burst_age_ < 0 && chance_(random_) < burst_chance) {
            burst_age_ = 0;
            burst_peak_ = std::uniform_real_distribution<double>(15.0, 110.0)(random_);
            burst_rise_ = std::uniform_real_distribution<double>(2.0, 15.0)(random_);
            burst_decay_ = std::uniform_real_distribution<double>(10.0, 240.0)(random_);
        }
        if (burst_age_ < 0)
            return 0.0;
        const double age = static_cast<double>(burst_age_++);
        const double level = age < burst_rise_ ? burst_peak_ * age / burst_rise_
                                               : burst_peak_ * std::exp(-(age - burst_rise_) / burst_decay_);
        if (age > burst_rise_ && level < 0.5)
            burst_age_ = -1;
        return level;
    }

    std::mt19937 random_;
    std::normal_distribution<double> noise_{0.0, noise_counts};
    std::uniform_real_distribution<double> chance_{0.0, 1.0};
    double drift_phase_ = 0.0;
    long readings_ = 0;
    long burst_age_ = -1;
    double burst_peak_ = 0.0;
    double burst_rise_ = 1.0;
    double burst_decay_ = 1.0;
};

} // namespace

source_opening open_sim_source(const std::string &argument)
{
    constexpr unsigned long default_seed = 2005;
    if (argument.empty())
        return {std::make_unique<sim_source>(default_seed), "", ""};
    if (argument.find_first_not_of("0123456789") != std::string::npos || argument.size() > 9)
        return refused_opening("simulator seed '" + argument + "' is not a number (VANTOR_SOURCE=sim:SEED)");
    return {std::make_unique<sim_source>(std::stoul(argument)), "", ""};
}
