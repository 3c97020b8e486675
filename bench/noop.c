// The limit: a program that does nothing, linked as volreport is.
int main(void)
{
    return 0;
}
