// PDF functions (ISO 32000-1 7.10): sampled, exponential, stitching and PostScript calculator.
#pragma once

#include "vintrel/render/PostScriptCalculator.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vintrel {

class TPDFObject;

// ISO 32000-1 Annex C limits DeviceN to 32 colorants; functions that feed colour spaces never
// need more inputs or outputs, and the bound keeps evaluation on fixed-size stack buffers.
inline constexpr int MaxFunctionInputs = 32;
inline constexpr int MaxFunctionOutputs = 32;

class TPDFFunction
{
public:
    virtual ~TPDFFunction() = default;
    TPDFFunction(const TPDFFunction&) = delete;
    TPDFFunction& operator=(const TPDFFunction&) = delete;

    int InputCount() const noexcept { return static_cast<int>(FDomain.size() / 2); }
    int OutputCount() const noexcept { return FOutputCount; }
    const std::vector<double>& Domain() const noexcept { return FDomain; }
    const std::vector<double>& Range() const noexcept { return FRange; }

    // Inputs are clamped to the Domain and outputs to the Range (ISO 32000-1 7.10.1); NaN
    // inputs and missing inputs read as 0. Writes min(outputs.size(), OutputCount()) outputs.
    // False when the evaluation fails; the outputs are then 0.
    bool Evaluate(std::span<const double> inputs, std::span<double> outputs) const;

protected:
    TPDFFunction(std::vector<double> domain, std::vector<double> range, int outputCount);
    // Inputs already clamped, exactly InputCount() of them; writes OutputCount() outputs.
    virtual bool Calculate(const double* inputs, double* outputs) const = 0;

private:
    std::vector<double> FDomain;
    std::vector<double> FRange;
    int FOutputCount;
};

// Type 0. Samples are read straight from the stream data, which was checked at build time to
// hold the whole table; between samples the value is interpolated multilinearly.
class TPDFType0Function final : public TPDFFunction
{
public:
    TPDFType0Function(std::vector<double> domain, std::vector<double> range, std::vector<int> size,
                      int bitsPerSample, std::vector<double> encode, std::vector<double> decode,
                      std::string data);

protected:
    bool Calculate(const double* inputs, double* outputs) const override;

private:
    double Sample(std::size_t sampleIndex) const noexcept;

    std::vector<int> FSize;
    int FBitsPerSample;
    std::vector<double> FEncode;
    std::vector<double> FDecode;
    std::string FData;
};

// Type 2: out_i = C0_i + x^N (C1_i - C0_i).
class TPDFType2Function final : public TPDFFunction
{
public:
    TPDFType2Function(std::vector<double> domain, std::vector<double> range, std::vector<double> c0,
                      std::vector<double> c1, double exponent);

protected:
    bool Calculate(const double* inputs, double* outputs) const override;

private:
    std::vector<double> FC0;
    std::vector<double> FC1;
    double FExponent;
};

// Type 3: one input, the subdomains split at Bounds. A sub-function that could not be built
// is kept as none and fails the evaluations that reach it.
class TPDFType3Function final : public TPDFFunction
{
public:
    TPDFType3Function(std::vector<double> domain, std::vector<double> range, int outputCount,
                      std::vector<std::unique_ptr<TPDFFunction>> functions,
                      std::vector<double> bounds, std::vector<double> encode);

protected:
    bool Calculate(const double* inputs, double* outputs) const override;

private:
    std::vector<std::unique_ptr<TPDFFunction>> FFunctions;
    std::vector<double> FBounds;
    std::vector<double> FEncode;
};

class TPDFType4Function final : public TPDFFunction
{
public:
    // None when the program does not compile or Domain/Range are unusable.
    static std::unique_ptr<TPDFType4Function>
    FromProgram(std::string_view program, std::vector<double> domain, std::vector<double> range);

protected:
    bool Calculate(const double* inputs, double* outputs) const override;

private:
    TPDFType4Function(std::vector<double> domain, std::vector<double> range,
                      TPostScriptCalculator program);

    TPostScriptCalculator FProgram;
};

// The function of a dictionary or stream (a reference is resolved), by /FunctionType 0, 2, 3
// or 4; none for anything else or for data that fails its checks (see the kinds above).
std::unique_ptr<TPDFFunction> CreateFunction(TPDFObject* object);

} // namespace vintrel
