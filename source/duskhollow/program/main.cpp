// The quorlan executable: the engine's application main with the game linked in.

#include "zarn/app_main.h"

int main(int argc, char** argv)
{
    return Main(argc, argv);
}
