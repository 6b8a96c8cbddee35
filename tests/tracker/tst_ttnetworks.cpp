// Classifier network evaluation on small networks whose outputs were worked
// out by hand: input scaling, tansig hidden layers, softmax output with its
// largest-element shift; the six shapes; refused tables.

#include <QtTest>

#include <cmath>
#include <vector>

#include "tt_networks.h"

// Checks the evaluation of small feed-forward classifier networks against results known
// beforehand. The tests climb from the two activation functions to a complete network traced by
// hand, then to the shape table and the refusals. A network holds sizes and pointers to float
// arrays that stay with the test, so those arrays must outlive the evaluation. Status 0 means
// evaluated or matching and 1 means refused; outputs are preset to -1, which softmax cannot
// produce, so an output left unwritten is noticed.
class TestTtNetworks : public QObject {
    Q_OBJECT

private slots:
    void tansigIsTheHyperbolicTangent_data()
    {
        QTest::addColumn<float>("n");
        QTest::addColumn<float>("expected");
        QTest::newRow("zero") << 0.0f << 0.0f;
        QTest::newRow("one") << 1.0f << 0.76159416f;
        QTest::newRow("minus two") << -2.0f << -0.96402758f;
        // The gap between tanh(40) and 1 is about 4e-35, far below what a float near 1 can
        // resolve, so the limit itself is expected.
        QTest::newRow("saturated") << 40.0f << 1.0f;
        QTest::newRow("saturated negative") << -40.0f << -1.0f;
    }
    void tansigIsTheHyperbolicTangent()
    {
        QFETCH(float, n);
        QFETCH(float, expected);
        QVERIFY2(std::fabs(tt_tansig(n) - expected) < 1e-6f, qPrintable(QString::number(double(tt_tansig(n)))));
    }

    void softmaxShiftsByTheLargestElement()
    {
        // Without the shift e^1000 would overflow to infinity.
        float v[2] = {1000.0f, 999.0f};
        // Works in place: after subtracting 1000 the exponentials are 1 and 0.3679, and dividing
        // by their sum 1.3679 gives 0.7311 and 0.2689.
        tt_softmax(v, 2);
        QVERIFY(std::fabs(v[0] - 0.73105858f) < 1e-6f);
        QVERIFY(std::fabs(v[1] - 0.26894142f) < 1e-6f);

        float w[3] = {-5.0f, -5.0f, -5.0f};
        tt_softmax(w, 3);
        for (float p : w)
            QVERIFY(std::fabs(p - 1.0f / 3.0f) < 1e-6f);
    }

    // 2 inputs -> 2 tansig -> 3 softmax, every number chosen so that the
    // scaled input is exact: x' = (x - offset) * gain - 1 = (0.5, 1.5);
    // hidden sums (3.75, -0.25); outputs tanh(3.75), tanh(-0.25) + 0.5,
    // tanh(3.75) + tanh(-0.25) - 1.
    void smallNetworkByHand()
    {
        const float offset[2] = {1.0f, -2.0f};
        const float gain[2] = {0.5f, 1.0f};
        // Weights lie row by row, one row per receiving neuron: 1 * 0.5 + 2 * 1.5 + 0.25 = 3.75.
        // Read by columns, the same table would give -0.75, so the layout is pinned too.
        const float w1[4] = {1.0f, 2.0f, -1.0f, 0.5f};
        const float b1[2] = {0.25f, -0.5f};
        const float w2[6] = {1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
        const float b2[3] = {0.0f, 0.5f, -1.0f};
        tt_network_t net = {};
        // Counts weight layers, not the input, so sizes has one entry more: layer k leads from
        // sizes[k] to sizes[k + 1].
        net.layer_count = 2;
        net.sizes[0] = 2;
        net.sizes[1] = 2;
        net.sizes[2] = 3;
        net.input_offset = offset;
        net.input_gain = gain;
        net.weights[0] = w1;
        net.biases[0] = b1;
        net.weights[1] = w2;
        net.biases[1] = b2;

        const float input[2] = {4.0f, 0.5f};
        float out[3] = {-1.0f, -1.0f, -1.0f};
        QCOMPARE(tt_evaluateNetwork(&net, input, out), 0);
        // The sums 0.9989, 0.2551 and -0.2460 become 1, 0.4753 and 0.2880 after the shift and
        // exponential; 1 / 1.7633 = 0.5671.
        const float expected[3] = {0.56713056f, 0.26955607f, 0.16331337f};
        for (int k = 0; k < 3; ++k)
            QVERIFY2(std::fabs(out[k] - expected[k]) < 2e-6f, qPrintable(QString::number(double(out[k]))));
        QVERIFY(std::fabs(out[0] + out[1] + out[2] - 1.0f) < 1e-6f);
        QCOMPARE(tt_checkNetworkShape(&net, 1), 1);   // not one of the six shapes
    }

    void theSixShapes_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("inputs");
        QTest::addColumn<QVector<int>>("hidden");
        QTest::addColumn<int>("outputs");
        for (int n : {1, 2, 3, 5, 6})
            QTest::addRow("network %d", n) << n << 28 << QVector<int>{32, 32} << 2;
        QTest::newRow("network 4") << 4 << 21 << QVector<int>{200, 200, 200, 200} << 6;
    }
    // Each shape evaluates with zero weights (every class equally likely,
    // whatever the input) and is recognised by the shape check.
    void theSixShapes()
    {
        QFETCH(int, number);
        QFETCH(int, inputs);
        QFETCH(QVector<int>, hidden);
        QFETCH(int, outputs);
        const tt_network_shape_t* shape = tt_networkShape(number);
        // QVERIFY leaves the test function on failure, so the pointer is not dereferenced when
        // null.
        QVERIFY(shape);
        QCOMPARE(int(shape->inputs), inputs);
        QCOMPARE(int(shape->hidden_count), hidden.size());
        for (int k = 0; k < hidden.size(); ++k)
            QCOMPARE(int(shape->hidden[k]), hidden[k]);
        QCOMPARE(int(shape->outputs), outputs);

        // One zero table serves as offsets, weights and biases of all layers, so it needs the size
        // of the largest matrix, 200 x 200 between hidden layers of network 4.
        const std::vector<float> zeros(200 * 200, 0.0f);
        const std::vector<float> ones(200, 1.0f);
        tt_network_t net = {};
        net.layer_count = uint16_t(hidden.size() + 1);
        net.sizes[0] = uint16_t(inputs);
        for (int k = 0; k < hidden.size(); ++k)
            net.sizes[k + 1] = uint16_t(hidden[k]);
        net.sizes[net.layer_count] = uint16_t(outputs);
        net.input_offset = zeros.data();
        net.input_gain = ones.data();
        for (int k = 0; k < net.layer_count; ++k) {
            net.weights[k] = zeros.data();
            net.biases[k] = zeros.data();
        }
        QCOMPARE(tt_checkNetworkShape(&net, number), 0);
        std::vector<float> input(size_t(inputs), 7.0f), out(size_t(outputs), -1.0f);
        QCOMPARE(tt_evaluateNetwork(&net, input.data(), out.data()), 0);
        for (float p : out)
            QVERIFY(std::fabs(p - 1.0f / float(outputs)) < 1e-6f);
        // Numbers other than 4 share one shape, so the mismatch has to be tried across that
        // divide: 4 against 1, the rest against 4.
        QCOMPARE(tt_checkNetworkShape(&net, number == 4 ? 1 : 4), 1);
    }

    void incompleteTablesAreRefused()
    {
        const float one[1] = {1.0f};
        tt_network_t net = {};
        net.layer_count = 1;
        net.sizes[0] = 1;
        net.sizes[1] = 1;
        net.input_offset = one;
        net.input_gain = one;
        // With 1 everywhere the scaled input is (1 - 1) * 1 - 1 = -1 and the sum -1 * 1 + 1 = 0.
        net.weights[0] = one;
        net.biases[0] = one;
        float out[1] = {-1.0f};
        QCOMPARE(tt_evaluateNetwork(&net, one, out), 0);
        QCOMPARE(out[0], 1.0f);     // one class is certain

        tt_network_t missing = net;
        missing.biases[0] = nullptr;
        out[0] = -1.0f;
        QCOMPARE(tt_evaluateNetwork(&missing, one, out), 1);
        QCOMPARE(out[0], -1.0f);    // nothing written

        // The tables still hold a single element, so the width has to be refused before they are
        // read.
        tt_network_t tooWide = net;
        tooWide.sizes[1] = TT_NETWORK_MAX_WIDTH + 1;
        QCOMPARE(tt_evaluateNetwork(&tooWide, one, out), 1);
        tt_network_t noLayer = net;
        noLayer.layer_count = 0;
        QCOMPARE(tt_evaluateNetwork(&noLayer, one, out), 1);
        QCOMPARE(tt_evaluateNetwork(nullptr, one, out), 1);
        QCOMPARE(tt_evaluateNetwork(&net, nullptr, out), 1);
        QVERIFY(!tt_networkShape(0) && !tt_networkShape(7));
    }
};

QTEST_GUILESS_MAIN(TestTtNetworks)
#include "tst_ttnetworks.moc"
