// Classifier network evaluation.

#include "tt_networks.h"

#include <cmath>
#include <cstddef>

namespace {

// Indexed by number - 1. Only the first hidden_count widths count; the zeros after them are filler
// that tt_checkNetworkShape does not compare.
const tt_network_shape_t kShapes[TT_NETWORK_COUNT] = {
    {28, 2, {32, 32, 0, 0}, 2},
    {28, 2, {32, 32, 0, 0}, 2},
    {28, 2, {32, 32, 0, 0}, 2},
    {21, 4, {200, 200, 200, 200}, 6},
    {28, 2, {32, 32, 0, 0}, 2},
    {28, 2, {32, 32, 0, 0}, 2},
};

bool tablesValid(const tt_network_t* net)
{
    // The layer count is bounded first because the loops below index sizes, weights and biases by
    // it.
    if (!net || net->layer_count == 0 || net->layer_count > TT_NETWORK_MAX_LAYERS)
        return false;
    if (!net->input_offset || !net->input_gain)
        return false;
    // Inclusive, as there is one more size than there are layers. The width limit keeps
    // tt_evaluateNetwork inside its two stack buffers.
    for (uint16_t k = 0; k <= net->layer_count; ++k)
        if (net->sizes[k] == 0 || net->sizes[k] > TT_NETWORK_MAX_WIDTH)
            return false;
    for (uint16_t k = 0; k < net->layer_count; ++k)
        if (!net->weights[k] || !net->biases[k])
            return false;
    return true;
}

} // namespace

const tt_network_shape_t* tt_networkShape(int number)
{
    if (number < 1 || number > int(TT_NETWORK_COUNT))
        return nullptr;
    return &kShapes[number - 1];
}

int tt_checkNetworkShape(const tt_network_t* net, int number)
{
    const tt_network_shape_t* shape = tt_networkShape(number);
    if (!shape || !tablesValid(net))
        return 1;
    // Network 4 has four hidden layers, so it needs a layer_count of 5, the largest that
    // tablesValid accepts.
    if (net->layer_count != shape->hidden_count + 1 || net->sizes[0] != shape->inputs
        || net->sizes[net->layer_count] != shape->outputs)
        return 1;
    for (uint16_t k = 0; k < shape->hidden_count; ++k)
        if (net->sizes[k + 1] != shape->hidden[k])
            return 1;
    return 0;
}

float tt_tansig(float n)
{
    // Gives 0 for n = 0 and stays within -1 to 1. For a very negative n the exponential becomes
    // infinite and the result is -1.
    return 2.0f / (1.0f + std::exp(-2.0f * n)) - 1.0f;
}

void tt_softmax(float* v, uint16_t n)
{
    if (!v || n == 0)
        return;
    // The largest element, not-a-number values skipped; when all are
    // not-a-number the first one stands.
    float largest = v[0];
    // Only leading not-a-number values need skipping here, since later ones fail the > test.
    uint16_t k = 0;
    while (k < n && std::isnan(v[k]))
        ++k;
    if (k < n) {
        largest = v[k];
        for (uint16_t i = uint16_t(k + 1); i < n; ++i)
            if (v[i] > largest)
                largest = v[i];
    }
    float sum = 0.0f;
    for (uint16_t i = 0; i < n; ++i) {
        // A finite largest value becomes e^0 = 1, so the exponentials cannot overflow. Values 1
        // and 3 become 0.135 and 1, then 0.119 and 0.881 after the division.
        v[i] = std::exp(v[i] - largest);
        sum += v[i];
    }
    if (sum == 0.0f)
        sum = 1.0f;
    for (uint16_t i = 0; i < n; ++i)
        v[i] /= sum;
}

int tt_evaluateNetwork(const tt_network_t* net, const float* input, float* output)
{
    if (!input || !output || !tablesValid(net))
        return 1;
    float a[TT_NETWORK_MAX_WIDTH];
    float b[TT_NETWORK_MAX_WIDTH];
    const uint16_t inputs = net->sizes[0];
    // With offset 10 and gain 0.5, an input of 12 becomes 0.
    for (uint16_t k = 0; k < inputs; ++k)
        a[k] = (input[k] - net->input_offset[k]) * net->input_gain[k] - 1.0f;

    float* x = a;
    float* y = b;
    for (uint16_t layer = 0; layer < net->layer_count; ++layer) {
        const uint16_t cols = net->sizes[layer];
        const uint16_t rows = net->sizes[layer + 1];
        const float* W = net->weights[layer];
        const float* bias = net->biases[layer];
        const bool last = layer + 1 == net->layer_count;
        for (uint16_t r = 0; r < rows; ++r) {
            float s = bias[r];
            const float* w = W + size_t(r) * cols;
            for (uint16_t c = 0; c < cols; ++c)
                s += w[c] * x[c];
            // The last layer keeps its raw sum, since tt_softmax normalises it below.
            y[r] = last ? s : tt_tansig(s);
        }
        // The buffers swap roles, so x holds the newest layer output, also after the last pass.
        float* t = x;
        x = y;
        y = t;
    }
    const uint16_t outputs = net->sizes[net->layer_count];
    tt_softmax(x, outputs);
    for (uint16_t k = 0; k < outputs; ++k)
        output[k] = x[k];
    return 0;
}
