#pragma once
// The parameter editor's widgets: object name (also the key in parameter
// files), kind, caption, range, decimals, step, suffix, value in the form,
// the tracker parameter it edits and the group of the form it sits in.

#include <cstdint>

enum class ktl_widgetKind { DoubleSpin, Spin, Check, Group };
enum class ktl_valueType { None, F32, UI16, SI16, UI32 };

struct ktl_parameterWidget {
    const char *objectName;
    ktl_widgetKind kind;
    const char *caption;
    double minimum;
    double maximum;
    int decimals;
    double step;
    const char *suffix;
    double formValue;
    uint32_t id;            // 0: no tracker parameter of its own
    ktl_valueType type;
    const char *parameterName;
    const char *container;  // object name of the group box it sits in
};

// All 65 widgets a parameter file holds, in the form's order.
const ktl_parameterWidget *ktl_parameterWidgets(int *count);
// The widget bound to a tracker parameter id, or null.
const ktl_parameterWidget *ktl_parameterWidgetForId(uint32_t id);
