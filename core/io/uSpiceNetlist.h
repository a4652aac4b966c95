// The netlist being written: what a block class's or an element kind's writer adds to it.
#pragma once

#include "uRunSettings.h"

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

class TBlock;
class TBlocks;
class TElement;
class TXMLRectEntry;

class TSpiceNetlist {
public:
    TSpiceNetlist(const TBlocks& Blocks, const TRunSettings& Run);

    std::string Build(const std::string& Title);

    const TRunSettings& Run;
    // The circuit's lines, in chain order.
    std::ostringstream Body;

    // Shortest text that reads back to the same double, whatever the locale.
    static std::string Num(double V);
    // Element names as parts of node and device names: letters and digits only.
    static std::string Ident(const std::string& Name);
    // Comment text from names in design and rectifier files, line breaks taken out.
    static std::string CommentText(const std::string& S);

    // The expressions .meas reads for V(Name) and I(Name).
    void Result(const std::string& Name, const std::string& V, const std::string& I);
    // A derived quantity as the voltage of a node of its own, so .meas can read it.
    std::string Derived(const std::string& Node, const std::string& Expr);
    // The subcircuit of the element's rectifier definition, written once per definition.
    std::string Rectifier(const TElement& E);
    // The transformer EMF: a sine of Peak volts at the run's mains frequency, soft started.
    void Sine(const std::string& Dev, const std::string& Plus, const std::string& Minus,
              double Peak);
    // A new node on the far side of a series element of stage Stage: "n<Stage>", then
    // "n<Stage>_2" and on for further ones.
    std::string StageNode(int Stage);

private:
    const TBlocks& Blocks;
    std::ostringstream Head, Models;
    std::vector<std::pair<std::string, std::string>> Results;
    std::map<const TXMLRectEntry*, std::string> Subckts;
    std::map<int, int> StageNodes;
};

// Block writers: each writes its block at node In and returns the node its right neighbour
// meets. The sources take In as unused and give their output node.
std::string SpiceHalfWave(TSpiceNetlist& Net, const TBlock& Block, const std::string& In, int);
std::string SpiceFullWave(TSpiceNetlist& Net, const TBlock& Block, const std::string& In, int);
std::string SpiceBridge(TSpiceNetlist& Net, const TBlock& Block, const std::string& In, int);
std::string SpiceDoubler(TSpiceNetlist& Net, const TBlock& Block, const std::string& In, int);
// A filter or load as its elements in list order, each written by its kind.
std::string SpiceElements(TSpiceNetlist& Net, const TBlock& Block, const std::string& In,
                          int Stage);
