/*
 * Builds the matrices between RGB and YCbCr at compile time, for each encoding in both limited and
 * full range. Each matrix has three rows of four values, the last being an offset. The two lookups
 * return pointers into this constant table, which stay valid for the whole program, or null for an
 * encoding beyond the table.
 */
#include "blt/backend/copy/csc_matrix.h"

namespace {

// Green's weight is not stored but derived as 1 - kr - kb. The scales apply to limited range only;
// full range uses 1.
struct Standard {
    double kr;
    double kb;
    double limitedLumaScale;
    double limitedChromaScale;
};

// By BltYCbCrEncoding.
constexpr Standard Standards[] = {
    {0.299, 0.114, 220.0 / 256, 225.0 / 256},
    {0.2126, 0.0722, 220.0 / 256, 225.0 / 256},
    {0.2627, 0.0593, 877.0 / 1024, 897.0 / 1024},
};

// In limited range black sits at 0.0625, and with a scale of 220/256 white reaches 0.921875.
constexpr double LimitedLumaOffset = 0.0625;
constexpr double ChromaOffset = 0.5;

struct MatrixPair {
    TavCscMatrix toYCbCr;
    TavCscMatrix toRgb;
};

constexpr void SetRow(TavCscMatrix& matrix, uint32_t row, const std::array<double, 4>& values)
{
    for (uint32_t column = 0; column < values.size(); column++)
        matrix[row * values.size() + column] = static_cast<float>(values[column]);
}

// The factors make chroma span exactly its scale. In full range pure blue gives cb * (1 - kb) =
// 0.5, and with the offset Cb is 1.
constexpr MatrixPair MakeMatrices(const Standard& standard, bool fullRange)
{
    const double kr = standard.kr;
    const double kb = standard.kb;
    const double kg = 1 - kr - kb;
    const double lumaOffset = fullRange ? 0 : LimitedLumaOffset;
    const double luma = fullRange ? 1 : standard.limitedLumaScale;
    const double chroma = fullRange ? 1 : standard.limitedChromaScale;
    // Cb is cb * (B - Y), and Cr is cr * (R - Y).
    const double cb = chroma * 0.5 / (1 - kb);
    const double cr = chroma * 0.5 / (1 - kr);

    MatrixPair pair = {};
    SetRow(pair.toYCbCr, 0, {luma * kr, luma * kg, luma * kb, lumaOffset});
    SetRow(pair.toYCbCr, 1, {-cb * kr, -cb * kg, cb * (1 - kb), ChromaOffset});
    SetRow(pair.toYCbCr, 2, {cr * (1 - kr), -cr * kg, -cr * kb, ChromaOffset});

    // The last column folds in the removal of both offsets. For red with kr 0.299 in full range,
    // `fromCr` is 1.402 and the offset -0.701.
    const auto setRgbRow = [&](uint32_t row, double fromCb, double fromCr) {
        SetRow(pair.toRgb, row, {1 / luma, fromCb, fromCr, -lumaOffset / luma - (fromCb + fromCr) * ChromaOffset});
    };
    setRgbRow(0, 0, 1 / cr);
    // Green follows from solving the luma sum for G, hence the division by `kg`.
    setRgbRow(1, -kb / kg / cb, -kr / kg / cr);
    setRgbRow(2, 1 / cb, 0);
    return pair;
}

// By encoding, then limited and full range.
constexpr auto Matrices = [] {
    std::array<std::array<MatrixPair, 2>, std::size(Standards)> matrices = {};
    for (size_t i = 0; i < matrices.size(); i++)
        matrices[i] = {MakeMatrices(Standards[i], false), MakeMatrices(Standards[i], true)};
    return matrices;
}();

} // namespace

const TavCscMatrix* TavRgbToYCbCrMatrix(BltYCbCrEncoding encoding, bool fullRange)
{
    // `fullRange` serves as the index, so limited must stay first in each pair.
    return ToUnderlying(encoding) < Matrices.size() ? &Matrices[ToUnderlying(encoding)][fullRange].toYCbCr : nullptr;
}

const TavCscMatrix* TavYCbCrToRgbMatrix(BltYCbCrEncoding encoding, bool fullRange)
{
    return ToUnderlying(encoding) < Matrices.size() ? &Matrices[ToUnderlying(encoding)][fullRange].toRgb : nullptr;
}
