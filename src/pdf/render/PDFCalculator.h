// PDF functions of type 4: a PostScript calculator program ("{ ... }" with arithmetic, relational,
// boolean, stack operators and if/ifelse) run on the inputs, clipped to Domain and Range.
#pragma once

#include "pdf/render/PDFResources.h"

#include <memory>
#include <string>
#include <vector>

class TPDFCalculatorFunction : public TPDFFunction {
public:
    // The program text and the Domain and Range arrays (pairs); nullptr when the program cannot
    // be parsed or the arrays do not fit it.
    static std::unique_ptr<TPDFCalculatorFunction> Parse(const std::string &program, std::vector<double> domain,
                                                         std::vector<double> range);
    void Evaluate(const double *in, double *out) const override;
    int Outputs() const override { return static_cast<int>(m_range.size() / 2); }

    // One step of a program: a number, an operator, or a conditional with its procedures.
    struct Step {
        enum class Kind { Number, Boolean, Operator, If, IfElse } kind = Kind::Number;
        double number = 0;
        int op = 0;
        std::vector<Step> then, otherwise;
    };

private:
    std::vector<Step> m_program;
    std::vector<double> m_domain, m_range;
};
