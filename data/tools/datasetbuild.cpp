// datasetbuild CSV OUT [KEY]: builds a dataset file from a readable CSV source (the form of
// `tallywise-cli dataset dump`, src/dataset/DataSetCsv.h) at build time, enciphered under KEY
// when one is given.
#include "dataset/DataSetCsv.h"
#include "dataset/DataSetStream.h"

#include <iostream>

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: datasetbuild CSV OUT [KEY]\n";
        return 2;
    }
    try {
        IMemDataSetPtr ds = ReadDataSetCsvFile(argv[1]);
        SaveDatasetToFile(argv[2], ds, argc == 4 ? argv[3] : "");
    } catch (const std::exception &e) {
        std::cerr << "datasetbuild: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
