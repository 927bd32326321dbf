/*
 * Holds the program's single PatientEvents object and raises its patientsChanged signal.
 */
#include "patient_events.h"

PatientEvents& PatientEvents::instance()
{
    static PatientEvents events;
    return events;
}

void announce_patients_changed()
{
    emit PatientEvents::instance().patientsChanged();
}
