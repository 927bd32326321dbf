#pragma once
// What the windows tell whoever shows the patients.  A window that has
// saved a patient or a visit says so here; the main window listens and
// refills its patient list.  So the windows never reach up into the main
// window, and without a main window (in a test) a save refills nothing.
#include <QObject>

class PatientEvents final : public QObject {
    Q_OBJECT
public:
    static PatientEvents& instance();

signals:
    // The patients, or what the patient list shows of them, have changed.
    void patientsChanged();
};

// Says that the patients have changed; the listeners run before it returns.
void announce_patients_changed();
