#include "patient_list.h"

void fill_patient_list()
{
}
