// One row of the benchmark table from times measured elsewhere (whole processes
// timed by scripts/bench): the ratio of the medians with its bootstrap interval.
//   ratio FIGURE FLOORNAME GOAL <<< "OURS_MS... \n FLOOR_MS..."
#include "benchutil.h"

#include <iostream>
#include <sstream>

int main(int argc, char *argv[])
{
    if (argc != 4)
        return 2;
    std::vector<double> samples[2];
    std::string line;
    for (auto &v : samples) {
        if (!std::getline(std::cin, line))
            return 2;
        std::istringstream in(line);
        for (double t; in >> t;)
            v.push_back(t);
    }
    bench::row(argv[1], samples[0], argv[2], samples[1], std::stod(argv[3]));
    return 0;
}
