/*
 * Parses and runs PDF calculator (PostScript) functions. Parser turns the program text into a tree
 * of Steps, with the bodies of if and ifelse nested inside their step. Machine runs that tree on a
 * stack of Values. Parse checks the domain and range and accepts only text that is exactly one
 * procedure. Evaluate clamps the inputs onto the stack, runs the program and clamps the top values
 * into the output ranges.
 */
#include "pdf/render/PDFCalculator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace {

using Step = TPDFCalculatorFunction::Step;

// Step::op is an index into this table, and Apply turns the index back into a name.
constexpr const char *kOperators[] = {
    "abs", "add", "atan", "ceiling", "cos", "cvi",  "cvr",  "div",      "exp",  "floor",    "idiv", "ln",  "log",
    "mod", "mul", "neg",  "round",   "sin", "sqrt", "sub",  "truncate", "and",  "bitshift", "eq",   "ge",  "gt",
    "le",  "lt",  "ne",   "not",     "or",  "xor",  "copy", "dup",      "exch", "index",    "pop",  "roll"};
constexpr int kOperatorCount = static_cast<int>(sizeof kOperators / sizeof kOperators[0]);
// Push fails once the stack holds this many values, which ends the run.
constexpr std::size_t kMaxStack = 100;
constexpr std::size_t kMaxSteps = 10000; // a program longer than this is not a tint transform

// A recursive descent parser. It keeps a reference to the text, so the string must outlive the
// Parser.
class Parser {
public:
    explicit Parser(const std::string &text) : m_text(text) {}

    // A procedure "{ ... }" at the current position.
    bool Procedure(std::vector<Step> &out, int depth)
    {
        // Limiting nesting depth also limits how deep Machine::Run recurses through nested if
        // bodies.
        if (depth > 32 || !Expect('{'))
            return false;
        for (;;) {
            SkipSpace();
            // Reaching the end of the text before the closing '}' rejects the whole program.
            if (m_at >= m_text.size())
                return false;
            if (m_text[m_at] == '}') {
                ++m_at;
                return true;
            }
            // A nested procedure must be followed by an optional second one and then the matching
            // keyword: "{ 1 } if" and "{ 1 } { 2 } ifelse" parse, but "{ 1 } ifelse", "{ 1 } { 2 }
            // if" and a bare "{ 1 }" fail.
            if (m_text[m_at] == '{') {
                // A procedure is only an operand of if / ifelse.
                std::vector<Step> first, second;
                if (!Procedure(first, depth + 1))
                    return false;
                SkipSpace();
                // Whether the step is an ifelse depends only on whether the next non-space
                // character opens another procedure.
                const bool two = m_at < m_text.size() && m_text[m_at] == '{';
                if (two && !Procedure(second, depth + 1))
                    return false;
                const std::string word = Word();
                Step step;
                if (!two && word == "if")
                    step.kind = Step::Kind::If;
                else if (two && word == "ifelse")
                    step.kind = Step::Kind::IfElse;
                else
                    return false;
                step.then = std::move(first);
                step.otherwise = std::move(second);
                out.push_back(std::move(step));
            } else {
                const std::string word = Word();
                if (word.empty())
                    return false;
                Step step;
                if (word == "true" || word == "false") {
                    step.kind = Step::Kind::Boolean;
                    // Booleans keep 1 or 0 in the number field, and Run pushes that as their
                    // value.
                    step.number = word == "true";
                } else if (const int op =
                               static_cast<int>(std::find(kOperators, kOperators + kOperatorCount, word) - kOperators);
                           op < kOperatorCount) {
                    step.kind = Step::Kind::Operator;
                    step.op = op;
                } else {
                    char *end = nullptr;
                    // The whole word must be a finite number, so "1x", "inf" and "nan" reject the
                    // program.
                    step.number = std::strtod(word.c_str(), &end);
                    if (!end || *end || !std::isfinite(step.number))
                        return false;
                }
                out.push_back(std::move(step));
            }
            // m_steps is shared by every nesting level, so this caps the steps of the whole
            // program.
            if (++m_steps > kMaxSteps)
                return false;
        }
    }

    // Parse uses this to reject any text after the outer procedure.
    bool AtEnd()
    {
        SkipSpace();
        return m_at >= m_text.size();
    }

private:
    void SkipSpace()
    {
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            // A '%' comment runs to the end of its line; the line break itself is then skipped as
            // space.
            if (c == '%') {
                while (m_at < m_text.size() && m_text[m_at] != '\n' && m_text[m_at] != '\r')
                    ++m_at;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0') {
                ++m_at;
            } else {
                break;
            }
        }
    }
    bool Expect(char c)
    {
        SkipSpace();
        if (m_at >= m_text.size() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }
    std::string Word()
    {
        SkipSpace();
        const std::size_t start = m_at;
        // A word ends at space, a brace or '%', so "2 3}" gives "3" and leaves the '}' for
        // Procedure.
        while (m_at < m_text.size() && !std::strchr(" \t\r\n\f{}%", m_text[m_at]) && m_text[m_at] != '\0')
            ++m_at;
        return m_text.substr(start, m_at - start);
    }

    const std::string &m_text;
    std::size_t m_at = 0;
    std::size_t m_steps = 0;
};

// The operand stack: values with a flag for booleans and one for integers, which some operators
// treat differently (not, and, or, xor, idiv, mod, bitshift, cvi).
struct Value {
    // Holds every value, including booleans (1 or 0); the two flags record how it was made.
    double v = 0;
    bool boolean = false;
    bool integer = false;
};

class Machine {
public:
    bool Run(const std::vector<Step> &program)
    {
        for (const Step &step : program) {
            switch (step.kind) {
            case Step::Kind::Number:
                if (!Push({step.number, false,
                           std::floor(step.number) == step.number && std::fabs(step.number) < 2147483648.0}))
                    return false;
                break;
            case Step::Kind::Boolean:
                if (!Push({step.number, true, false}))
                    return false;
                break;
            case Step::Kind::If:
            case Step::Kind::IfElse: {
                // Any nonzero value selects the then body, and the condition is not checked to be
                // a boolean.
                Value c;
                if (!Pop(c))
                    return false;
                // Bodies run on the same stack. A false condition does nothing for if and runs the
                // otherwise body for ifelse.
                if (c.v != 0 ? !Run(step.then) : (step.kind == Step::Kind::IfElse && !Run(step.otherwise)))
                    return false;
                break;
            }
            case Step::Kind::Operator:
                if (!Apply(step.op))
                    return false;
                break;
            }
        }
        return true;
    }

    // Evaluate pushes the inputs straight onto this vector, so they are not checked against
    // kMaxStack.
    std::vector<Value> stack;

private:
    bool Push(Value v)
    {
        if (stack.size() >= kMaxStack)
            return false;
        // Overflowing arithmetic becomes 0 rather than failing. For example, 1e308 2 mul leaves 0.
        if (!std::isfinite(v.v))
            v.v = 0;
        stack.push_back(v);
        return true;
    }
    bool Pop(Value &v)
    {
        if (stack.empty())
            return false;
        v = stack.back();
        stack.pop_back();
        return true;
    }
    static Value Real(double v) { return {v, false, false}; }
    static Value Int(double v) { return {v, false, true}; }
    static Value Bool(bool v) { return {v ? 1.0 : 0.0, true, false}; }
    // Clamps to the 32-bit range and truncates toward zero: 3.7 gives 3, and 1e12 gives
    // 2147483647.
    static int64_t I(const Value &v) { return static_cast<int64_t>(std::clamp(v.v, -2147483648.0, 2147483647.0)); }

    bool Apply(int op)
    {
        const std::string name = kOperators[op];
        Value a, b;
        // Stack operators.
        if (name == "dup") {
            if (stack.empty())
                return false;
            return Push(stack.back());
        }
        if (name == "pop")
            return Pop(a);
        if (name == "exch") {
            if (stack.size() < 2)
                return false;
            std::swap(stack[stack.size() - 1], stack[stack.size() - 2]);
            return true;
        }
        if (name == "copy") {
            // The count is popped first. Then that many top values are pushed again in order, and
            // 0 copies nothing.
            if (!Pop(a) || a.v < 0 || a.v > static_cast<double>(stack.size()))
                return false;
            const std::size_t n = static_cast<std::size_t>(a.v), start = stack.size() - n;
            for (std::size_t i = 0; i < n; ++i)
                if (!Push(stack[start + i]))
                    return false;
            return true;
        }
        if (name == "index") {
            if (!Pop(a) || a.v < 0 || a.v >= static_cast<double>(stack.size()))
                return false;
            // Counts from the top after the index itself is popped: with 1 2 3 on the stack, 1
            // index pushes 2.
            return Push(stack[stack.size() - 1 - static_cast<std::size_t>(a.v)]);
        }
        if (name == "roll") {
            if (!Pop(b) || !Pop(a) || a.v < 0 || a.v > static_cast<double>(stack.size()))
                return false;
            const int64_t n = static_cast<int64_t>(a.v);
            if (n == 0)
                return true;
            // The shift is reduced modulo n into 0..n-1, so -1 on three values acts as 2.
            int64_t j = I(b) % n;
            if (j < 0)
                j += n;
            // Moves the top j values below the other n-j. For example, 1 2 3 3 1 roll leaves 3 1
            // 2.
            std::rotate(stack.end() - n, stack.end() - j, stack.end());
            return true;
        }
        // One operand.
        static const char *unary[] = {"abs", "ceiling", "cos",   "cvi", "cvr",  "floor",    "ln",
                                      "log", "neg",     "round", "sin", "sqrt", "truncate", "not"};
        const bool isUnary = std::find(std::begin(unary), std::end(unary), name) != std::end(unary);
        if (isUnary) {
            if (!Pop(a))
                return false;
            if (name == "abs")
                return Push({std::fabs(a.v), false, a.integer});
            if (name == "neg")
                return Push({-a.v, false, a.integer});
            if (name == "ceiling")
                return Push({std::ceil(a.v), false, a.integer});
            if (name == "floor")
                return Push({std::floor(a.v), false, a.integer});
            // Halves round upward, so 2.5 gives 3 and -2.5 gives -2.
            if (name == "round")
                return Push({std::floor(a.v + 0.5), false, a.integer});
            if (name == "truncate")
                return Push({std::trunc(a.v), false, a.integer});
            if (name == "cvi")
                return Push(Int(std::trunc(a.v)));
            if (name == "cvr")
                return Push(Real(a.v));
            if (name == "sqrt")
                return a.v >= 0 && Push(Real(std::sqrt(a.v)));
            if (name == "sin")
                return Push(Real(std::sin(a.v * std::numbers::pi / 180)));
            if (name == "cos")
                return Push(Real(std::cos(a.v * std::numbers::pi / 180)));
            if (name == "ln")
                return a.v > 0 && Push(Real(std::log(a.v)));
            if (name == "log")
                return a.v > 0 && Push(Real(std::log10(a.v)));
            // not: logical on booleans, bitwise on integers
            return Push(a.boolean ? Bool(a.v == 0) : Int(static_cast<double>(~I(a))));
        }
        // Two operands.
        if (!Pop(b) || !Pop(a))
            return false;
        // A result is flagged as an integer only when both operands are, even if the sum leaves
        // the 32-bit range.
        const bool ints = a.integer && b.integer;
        if (name == "add")
            return Push({a.v + b.v, false, ints});
        if (name == "sub")
            return Push({a.v - b.v, false, ints});
        if (name == "mul")
            return Push({a.v * b.v, false, ints});
        if (name == "div")
            return b.v != 0 && Push(Real(a.v / b.v));
        if (name == "idiv")
            return I(b) != 0 && Push(Int(static_cast<double>(I(a) / I(b))));
        if (name == "mod")
            return I(b) != 0 && Push(Int(static_cast<double>(I(a) % I(b))));
        if (name == "exp")
            return Push(Real(std::pow(a.v, b.v)));
        if (name == "atan") {
            // a is the numerator and b the denominator, and the result is kept in [0, 360): 1 0
            // atan gives 90 and -1 0 atan gives 270.
            double degrees = std::atan2(a.v, b.v) * 180 / std::numbers::pi;
            if (degrees < 0)
                degrees += 360;
            return Push(Real(degrees));
        }
        if (name == "eq")
            return Push(Bool(a.v == b.v));
        if (name == "ne")
            return Push(Bool(a.v != b.v));
        if (name == "ge")
            return Push(Bool(a.v >= b.v));
        if (name == "gt")
            return Push(Bool(a.v > b.v));
        if (name == "le")
            return Push(Bool(a.v <= b.v));
        if (name == "lt")
            return Push(Bool(a.v < b.v));
        if (name == "bitshift") {
            const int64_t v = I(a), s = I(b);
            // Works on 32 bits, with the shift count taken modulo 32. A positive count shifts left
            // (1 3 bitshift gives 8). A negative count shifts right without sign fill (-8 -1
            // bitshift gives 2147483644).
            return Push(Int(static_cast<double>(s >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(v) << (s & 31))
                                                       : static_cast<int32_t>(static_cast<uint32_t>(v) >> (-s & 31)))));
        }
        // Only and, or and xor reach this point. They are logical when both operands are booleans
        // and bitwise otherwise, including when one operand is a boolean and the other a number.
        const bool logical = a.boolean && b.boolean;
        const int64_t x = I(a), y = I(b);
        const int64_t r = name == "and" ? (x & y) : name == "or" ? (x | y) : (x ^ y);
        return Push(logical ? Bool(r != 0) : Int(static_cast<double>(r)));
    }
};

} // namespace

std::unique_ptr<TPDFCalculatorFunction>
TPDFCalculatorFunction::Parse(const std::string &program, std::vector<double> domain, std::vector<double> range)
{
    // Both arrays must hold at least one min/max pair, and the range may describe at most 32
    // outputs. Any failure returns null.
    if (domain.size() < 2 || domain.size() % 2 || range.size() < 2 || range.size() % 2 || range.size() > 64)
        return nullptr;
    auto f = std::unique_ptr<TPDFCalculatorFunction>(new TPDFCalculatorFunction());
    Parser parser(program);
    // The text must be exactly one procedure with nothing but space or comments after it.
    if (!parser.Procedure(f->m_program, 0) || !parser.AtEnd())
        return nullptr;
    f->m_domain = std::move(domain);
    f->m_range = std::move(range);
    return f;
}

// in must hold one value per domain pair and out one slot per range pair.
void TPDFCalculatorFunction::Evaluate(const double *in, double *out) const
{
    Machine machine;
    const std::size_t inputs = m_domain.size() / 2, outputs = m_range.size() / 2;
    for (std::size_t i = 0; i < inputs; ++i)
        machine.stack.push_back({std::clamp(in[i], m_domain[2 * i], m_domain[2 * i + 1]), false, false});
    // A program that fails (stack underflow, division by zero) gives the low ends of the ranges.
    const bool ran = machine.Run(m_program) && machine.stack.size() >= outputs;
    for (std::size_t i = 0; i < outputs; ++i) {
        // The top values give the outputs with the deepest first, and anything below them is
        // ignored. With outputs 2 and a stack of a b c, out[0] is b and out[1] is c.
        const double v = ran ? machine.stack[machine.stack.size() - outputs + i].v : m_range[2 * i];
        // A result outside its range is pulled to the nearer end.
        out[i] = std::clamp(v, m_range[2 * i], m_range[2 * i + 1]);
    }
}
