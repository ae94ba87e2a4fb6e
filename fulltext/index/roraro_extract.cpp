// roraro-extract: reads one file for the indexer, in a process of its own
// under the limits the indexer gives, and answers on its standard output.
extern "C" int VdkExtractHelperMain(int argc, char** argv);

int main(int argc, char** argv) { return VdkExtractHelperMain(argc, argv); }
