#pragma once
// Feed-forward classifier networks: input scaling, tansig hidden layers and
// a softmax output, evaluated in single precision.
//
// The library knows the six network shapes it offers (tt_networkShape) but
// carries no trained tables: a caller hands the offsets, gains, weights and
// biases in a tt_network_t. Nothing in the tracker cycle calls a network.
//
// Thread contract: tt_evaluateNetwork keeps no state; any number of threads
// may evaluate (the same or different) networks at the same time.

#include <cstdint>

enum : uint32_t {
    TT_NETWORK_COUNT = 6,
    TT_NETWORK_MAX_LAYERS = 5,      // hidden layers plus the output layer
    TT_NETWORK_MAX_WIDTH = 256,     // widest layer (and input) evaluated
};

// One network's tables. Layer k maps sizes[k] values to sizes[k + 1]:
// weights[k] is a row-major matrix of sizes[k + 1] rows by sizes[k] columns
// and biases[k] has sizes[k + 1] entries. sizes[0] is the input count, the
// last size the number of classes. The last layer is the softmax layer,
// every layer before it a tansig layer.
struct tt_network_t {
    uint16_t layer_count;                       // 1..TT_NETWORK_MAX_LAYERS
    uint16_t sizes[TT_NETWORK_MAX_LAYERS + 1];
    const float* input_offset;                  // sizes[0] entries
    const float* input_gain;                    // sizes[0] entries
    const float* weights[TT_NETWORK_MAX_LAYERS];
    const float* biases[TT_NETWORK_MAX_LAYERS];
};

// Shape of network 1..6: inputs, hidden layer widths and outputs.
struct tt_network_shape_t {
    uint16_t inputs;
    uint16_t hidden_count;
    uint16_t hidden[4];
    uint16_t outputs;
};

// The shape of network `number` (1..6); null for any other number.
const tt_network_shape_t* tt_networkShape(int number);

// 0 when `net` has the shape of network `number` and every table is given;
// 1 otherwise.
int tt_checkNetworkShape(const tt_network_t* net, int number);

// tansig(n) = 2 / (1 + e^(-2n)) - 1.
float tt_tansig(float n);

// Softmax over n values with the largest (not-a-number values skipped when
// choosing it) subtracted first; a sum of 0 is taken as 1. In place.
void tt_softmax(float* values, uint16_t n);

// Evaluates the network on `input` (sizes[0] values) and writes the class
// probabilities (the last size) to `output`. 0 done; 1 for a null pointer,
// a missing table, no layer, too many layers or a layer wider than
// TT_NETWORK_MAX_WIDTH (nothing written).
int tt_evaluateNetwork(const tt_network_t* net, const float* input, float* output);
